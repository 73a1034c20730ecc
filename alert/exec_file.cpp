#include "alert/exec_file.h"

TCommandText SplitCommandText(const QString& text) { return {text, {}}; }
bool TExecFile::StartDetached(const QString&, const QStringList&) { return false; }
TExecFile::TExecFile(TStarter starter, int intervalMs) : m_starter(std::move(starter)), m_intervalMs(intervalMs) {}
TExecFile::~TExecFile() { Stop(); }
void TExecFile::Start() {}
void TExecFile::Stop() {}
void TExecFile::Add(const QString& commandText) { m_queue.Push(std::make_unique<TExecFileRec>(TExecFileRec{commandText})); }
void TExecFile::Execute() {}
