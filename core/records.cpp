#include "core/records.h"

const std::array<QString, 5> KStateLabels = {
    QStringLiteral("グリッドサーチ法"), QStringLiteral("テリトリー法"), QStringLiteral("警報"),
    QStringLiteral("キャンセル報"), QStringLiteral("レベル法")};

const std::array<QString, 5> KStateMarks = {
    QString(), QStringLiteral("△"), QStringLiteral("警報"), QStringLiteral("－"), QStringLiteral("×")};

const std::array<QString, 7> YobiMarks = {
    QStringLiteral(" (月)"), QStringLiteral(" (火)"), QStringLiteral(" (水)"), QStringLiteral(" (木)"),
    QStringLiteral(" (金)"), QStringLiteral(" (土)"), QStringLiteral(" (日)")};

// Low digits mean a rough determination (grey to yellow), high digits a precise one (green to blue).
const std::array<QRgb, 10> AccuracyColors = {
    qRgb(192, 192, 192), qRgb(255, 255, 160), qRgb(255, 230, 120), qRgb(255, 200, 100), qRgb(200, 255, 160),
    qRgb(150, 240, 150), qRgb(120, 220, 255), qRgb(100, 180, 255), qRgb(130, 150, 255), qRgb(200, 200, 200)};
