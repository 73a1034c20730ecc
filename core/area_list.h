#pragma once
// The early-warning area list (AreaCode.txt): area name, three-digit area code and
// prefecture-region code. One list is published process-wide; readers take a snapshot,
// so a reader never sees a list being rebuilt.

#include "core/records.h"

#include <QString>
#include <memory>
#include <vector>

using TAreaCodeList = std::vector<TAreaCodeRec>;

// Reads "name,code,prefcode" lines (blank lines skipped). A line that does not parse stops
// the loading with an error logged as "TSeismoraMainForm.SetAreaCodeList"; the lines read
// so far stay. A missing file gives an empty list.
TAreaCodeList LoadAreaCodeList(const QString& path);
TAreaCodeList ParseAreaCodeList(const QString& text);

// The process-wide list (none until published).
std::shared_ptr<const TAreaCodeList> AreaCodeList();
void SetAreaCodeList(std::shared_ptr<const TAreaCodeList> list);

// Area name of an area code; empty when none matches or the code is not an integer.
QString FindAreaCode(const QString& code);
// Prefecture-region code of an area code ("350" when empty); 35 when unknown.
int32_t GetPrefCode(const QString& areaCode);
