/*
 * Declares the value records, enumerations and name tables that the program's parts exchange, plus
 * EnumSet, a 32-bit set over an enumeration. Several enumerations are paired with a const char*
 * array indexed by the enumerator's value, so each array entry must stay at the same position as
 * its enumerator. Records copy as plain values, except TAddonManagerRec, whose unique_ptr makes it
 * move-only.
 */
#pragma once
// Records, enumerations and constant tables shared across Seismora.
// Records are plain values handed between threads through locked queues; a record never
// owns another record and its strings are owned copies.

#include "core/currency.h"
#include "core/datetime.h"

#include <QRgb>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// ---- Geometry -------------------------------------------------------------------------
struct TPos {
    int32_t X = 0;
    int32_t Y = 0;
    // Defaulted equality compares X, then Y, so two positions are equal only when both coordinates
    // match.
    bool operator==(const TPos&) const = default;
};

struct TPosReal {
    Currency Lng; // degrees east
    Currency Lat; // degrees north
    bool operator==(const TPosReal&) const = default;
};

// ---- Early-warning reports ------------------------------------------------------------
// apKyoshinMonitor: the strong-motion monitor's own early-warning answers (appended, so the
// stored values of the others keep their meaning).
enum TAppType : uint8_t { apExpress = 0, apProfessional = 1, apKunren = 2, apNone = 3, apKyoshinMonitor = 4 };
// Entry n names TAppType value n: AppTypeNames[apKyoshinMonitor] is "KyoshinMonitor" and
// AppTypeMemberNames[apKunren] is "apKunren". A new value needs entries at its position in both
// arrays.
inline constexpr std::array<const char*, 5> AppTypeNames = {"SignalNowExpress", "SignalNowProfessional", "Training", "None",
                                                             "KyoshinMonitor"};
inline constexpr std::array<const char*, 5> AppTypeMemberNames = {"apExpress", "apProfessional", "apKunren", "apNone",
                                                                   "apKyoshinMonitor"};

enum TKState : uint8_t { ksNormal = 0, ksNormal2 = 1, ksAlarm = 2, ksCanceled = 3, ksShindoOnly = 4 };
// Indexed like KStateLabels and KStateMarks in records.cpp. For example, ksCanceled (3) gives
// "ksCanceled", the label "キャンセル報" and the mark "－", while ksNormal has an empty mark.
inline constexpr std::array<const char*, 5> KStateMemberNames = {"ksNormal", "ksNormal2", "ksAlarm", "ksCanceled", "ksShindoOnly"};
extern const std::array<QString, 5> KStateLabels;
extern const std::array<QString, 5> KStateMarks;

struct TSokuhoRec {
    TAppType AppType = apExpress;
    QString ID;
    int32_t Ho = 0;
    bool Last = false;
    TKState State = ksNormal;
    TDateTime ReceivedTime = 0;
    TDateTime SendTime = 0;
    // OccurTime is a TTime, not a TDateTime like the two stamps above.
    TTime OccurTime = 0;
    // Ido, Keido, Magnitude, Depth and Shindo are Currency values, whereas THistoryRec keeps its
    // IdoKeido, Magnitude and Depth as text.
    Currency Ido;
    Currency Keido;
    Currency Magnitude;
    Currency Depth;
    Currency Shindo;
    QString MaxShindo;
    double PWave = 0;
    double SWave = 0;
    int32_t ShinnoCode = 0;
    QString ShinnoName;
    QString AlarmedAreas;
    QString DataAccuracy;
    QString CalcResult;
};
using PSokuhoRec = TSokuhoRec*;

struct THistoryRec {
    QString ID;
    TDateTime OccurTime = 0;
    QString IdoKeido;
    QString Magnitude;
    QString Depth;
    QString EpicenterCode;
    QString EpicenterName;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
};
using PHistoryRec = THistoryRec*;

struct TMMonitorRec {
    TDateTime OccurTime = 0;
    QString Text;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
};
using PMMonitorRec = TMMonitorRec*;

// Numbered 0 to 4 in the listed order, so comparing two levels compares these numbers.
enum TSoundLevel : uint8_t { slNone = 0, slPopup = 1, slLevel1 = 2, slLevel2 = 3, slAlarm = 4 };

// ---- Epicentre names --------------------------------------------------------------------
enum TECType : uint8_t { ectNone = 0, ectTwitterDirect = 1, ectTwitterAPI = 2, ectKMEEW = 3, ectCNV = 4 };
// Indexed by TECType, so ECTypeNames[ectKMEEW] is "KM_EEW".
inline constexpr std::array<const char*, 5> ECTypeNames = {"None", "TwitterDirect", "TwitterAPI", "KM_EEW", "CNV"};

struct TEpiCenterRec {
    TECType ECType = ectNone;
    QString ID;
    QString Code;
    QString Name;
    bool Enabeled = false; // spelled so
    QString MaxShindo;
};
using PEpiCenterRec = TEpiCenterRec*;

struct TECRec {
    int32_t Code = 0;
    QString Name;
};

// Its enumerators share the ect prefix with TECType. Both enumerations are unscoped in one scope,
// so every name must differ across the two.
enum TECNType : uint8_t { ectCatalog = 0, ectBosai = 1 };

// ---- Logging -----------------------------------------------------------------------------
enum TLogType : uint8_t {
    // Numbered 0 to 7 in this order, each value indexing LogFileNames: ltError maps to
    // "EqError.log" and ltKyoshinMonitor to "EqKyoshinMonitor.log".
    ltInfo = 0, ltError, ltSokuho, ltHistory, ltKMMonitor, ltTempLog, ltNetError, ltKyoshinMonitor
};
inline constexpr std::array<const char*, 8> LogFileNames = {
    "EqInfo.log", "EqError.log", "EqSokuho.log", "EqSokuhoHistory.log",
    "EqKMMonitor.log", "EqTemp.log", "EqNetError.log", "EqKyoshinMonitor.log"};

struct TLogRec {
    TDateTime TheTime = 0; // 0: stamp with the current time when written
    TLogType LogType = ltInfo;
    QString Message1;
    QString Message2;
};

// ---- Strong-motion monitor -----------------------------------------------------------------
enum TKyoshinKind : uint8_t {
    // jma_s_B and acmap_s_C are kinds of their own, but KyoshinKindURLNames gives them the URL
    // names "jma_s" and "acmap_s" of jma_s and acmap_s.
    acmap_s, jma_s, acmap_b, jma_b, jma_s_B, vcmap_s, vcmap_b, dcmap_s, dcmap_b,
    rsp0125_s, rsp0125_b, rsp0250_s, rsp0250_b, rsp0500_s, rsp0500_b, rsp1000_s, rsp1000_b,
    estShindo, acmap_s_C
};
// Equals the 19 TKyoshinKind values, acmap_s (0) through acmap_s_C (18). The name array is sized
// by this count, so a name left out would leave a null pointer at the end.
inline constexpr int KyoshinKindCount = 19;
inline constexpr std::array<const char*, KyoshinKindCount> KyoshinKindURLNames = {
    "acmap_s", "jma_s", "acmap_b", "jma_b", "jma_s", "vcmap_s", "vcmap_b", "dcmap_s", "dcmap_b",
    "rsp0125_s", "rsp0125_b", "rsp0250_s", "rsp0250_b", "rsp0500_s", "rsp0500_b",
    "rsp1000_s", "rsp1000_b", "estShindo", "acmap_s"};

enum TImageType : uint8_t { itPng, itGIF };

struct TKyoshinSpotRec {
    QString Name;
    QString BaseURL;
    QString SerachTimeKey; // spelled so
    QString ImageFile;
    TImageType ImageType = itGIF;
    QString EstShindoImg;
    QString PSWaveImg;
    QString EEW;
};
using PKyoshinSpotRec = TKyoshinSpotRec*;

struct TKyoshinRec {
    int32_t Index = 0;
    TKyoshinKind Kind = acmap_s;
    TTime Time = 0;
    QString Name;
    int32_t AreaCode = 0;
    int32_t PrefCode = 0;
    TPosReal LonLat;
    TPos OrgSpot;
    TPos DispSpot;
    TPos DispSpot4;
    QRgb Color = 0;
    uint8_t Scale = 255;
    uint8_t NRScale = 255;
    double Distance = 0;
    int32_t Trace64Index = 0;
};
using PKyoshinRec = TKyoshinRec*;
// Whole-record assignment that copies every member, including the three TPos and the TPosReal.
inline void CopyKyoshinRec(const TKyoshinRec& src, TKyoshinRec& dest) { dest = src; }

// Sizes both Average and Count, so slot i of one pairs with slot i of the other, for i from 0 to
// 9.
inline constexpr int KyoshinAverageSlots = 10;
struct TKyoshinAverageRec {
    int32_t Index = 0;
    TDateTime TimeStamp = 0;
    bool Active = false;
    QString Name;
    int32_t AreaCode = 0;
    int32_t PrefCode = 0;
    int32_t PrefIndex = 0;
    TPos OrgSpot;
    TPos DispSpot;
    // The {} initialiser zeroes every slot of both arrays at construction.
    std::array<double, KyoshinAverageSlots> Average{};
    std::array<int32_t, KyoshinAverageSlots> Count{};
    double CurrentAv = 0;
    uint8_t LastScale = 255;
    double Diff = 0;
    bool Reacted = false;
    bool PrefReacted = false;
};

// prNeighbour: the neighbour rule (stations rising together with stations around them).
enum TPrefReacted : uint8_t { prNone, prPref, prSpot, prNeighbour };

struct TKyoshinPrefRec {
    int32_t Index = 0;
    TDateTime TimeStamp = 0;
    QString Name;
    int32_t Code = 0;
    TPosReal LonLat;
    TPos PosXY;
    int32_t SpotNo = 0;
    int32_t ReactedSpotNo = 0;
    double Rate = 0;
    int32_t TempCount = 0;
    TPrefReacted Reacted = prNone;
    uint8_t MaxScale = 0;
    int32_t Distance = 0;
};

struct TKMPrefRec {
    int32_t Index = 0;
    QString Name;
    int32_t Code = 0;
    TPosReal LonLat;
    TPos PosXY;
    int32_t SpotNo = 0;
    TDateTime ReactedTime = 0;
    TPrefReacted FirstDetect = prNone;
    bool Active = false;
    double ReactedRate = 0;
    int32_t TempCount = 0;
    int32_t Count = 0;
    uint8_t MaxScale = 0;
    QString ScaleStr;
    int32_t Distance = 0;
};
using PKMPrefRec = TKMPrefRec*;

struct TPrefPosRec {
    int32_t Code = 0;
    QString Name;
    TPosReal LonLat;
    TPos PosXY;
    int32_t Distance = 0;
};

struct TPrefCenter {
    int32_t Code = 0;
    QString Name;
    TPos Pos;
};

// TPlaceFinder::Load reads Code and PrefCode from these records, keying the prefecture-region code
// by Code padded to three digits, so 350 becomes "350".
struct TAreaCodeRec {
    int32_t Code = 0;
    QString Name;
    int32_t PrefCode = 0;
    // Declared for area statistics; not used by this system.
    int32_t SpotCount = 0;
    double ScaleKyoshinToTemp = 0;
    int32_t ScaleKyoshinToTempCount = 0;
    int32_t Avarage = 0;
    int32_t Count = 0;
    int32_t HighestScale = 0;
    int32_t RecentScale = 0;
    int32_t RecentRate = 0;
    int32_t OutlierCount = 0;
    int32_t Distance = 0;
};

struct TColorRec {
    QRgb RGB = 0;
    // The colour is held both packed in RGB and as separate R, G and B bytes; the record derives
    // neither from the other.
    uint8_t R = 0, G = 0, B = 0;
    uint8_t Scale = 0;
};
using PColorRec = TColorRec*;

struct TRegRec {
    QString Name;
    int32_t X = 0;
    int32_t Y = 0;
};
using PRegRec = TRegRec*;

// ---- Display modes -----------------------------------------------------------------------
// A small bit set over an enumeration (the Pascal "set of").
template <typename E>
class EnumSet {
public:
    constexpr EnumSet() = default;
    // Sets one bit per listed item; a duplicate sets the same bit again, so {a, a} equals {a}.
    constexpr EnumSet(std::initializer_list<E> items) { for (E e : items) m_bits |= Bit(e); }
    constexpr bool Has(E e) const { return (m_bits & Bit(e)) != 0; }
    constexpr void Include(E e) { m_bits |= Bit(e); }
    constexpr void Exclude(E e) { m_bits &= ~Bit(e); }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr uint32_t Bits() const { return m_bits; }
    // Two sets are equal when they hold the same members, as only m_bits is compared.
    constexpr bool operator==(const EnumSet&) const = default;

private:
    // Enumerator value n maps to bit n of a 32-bit word, so E's values must stay below 32. The
    // enumerations here go up to 7.
    static constexpr uint32_t Bit(E e) { return 1u << uint32_t(e); }
    uint32_t m_bits = 0;
};

// In Bits(), smSokuho is bit 0 through smAnalyze at bit 7, so reordering the enumerators changes
// every word already produced.
enum TSokuhoMode : uint8_t { smSokuho, smKunren, smHistory, smMonitoring, smKyoshin, smWaitSokuhoEnd, smWait, smAnalyze };
using TSokuhoModes = EnumSet<TSokuhoMode>;
// kmAll is an ordinary member with its own bit; including it sets no other member.
enum TKyoshinMode : uint8_t { kmUser, kmSokuho, kmKunren, kmMonitor, kmEEW, kmAll };
using TKyoshinModes = EnumSet<TKyoshinMode>;
enum TSimOpenBy : uint8_t { sobUser, sobAnalyze, sobSokuho, sobEEW };
using TSimOpenBys = EnumSet<TSimOpenBy>;

// ---- Alert output and add-ons ----------------------------------------------------------------
struct TExecFileRec {
    QString Filename;
};

struct TAudioPlayRec {
    quintptr Handle = 0; // receiver to notify
    QString Filename;
    QString OutputDevice;
};
using PAudioPlayRec = TAudioPlayRec*;

enum TPowerState : uint8_t { pmsNone, pmsResetPowerManagement, pmsKeepAliveSystem, pmsKeepAliveDisplay };

enum TAddonManagerJobType : uint8_t {
    amjtAddAddon, amjtAddRec, amjtClose, amjtInit, amjtShow, amjtPopupCon, amjtAddKMMRec, amjtAddGifAnimeRec
};
enum TToolType : uint8_t { ttNone, ttMail, ttTwitter, ttGifAnime, ttSNX };

struct TAddonManagerRec {
    TAddonManagerJobType JobType = amjtAddAddon;
    TToolType ToolType = ttNone;
    QString String_1;
    QString String_2;
    bool Keiho = false;
    bool MagEnabled = false;
    bool ShindoEnabled = false;
    std::unique_ptr<TSokuhoRec> Rec; // owned by the job, may be none
};

// ---- Version information -----------------------------------------------------------------
enum TVerResourceKey : uint8_t {
    vrComments, vrCompanyName, vrFileDescription, vrFileVersion, vrInternalName, vrLegalCopyright,
    vrLegalTrademarks, vrOriginalFilename, vrPrivateBuild, vrProductName, vrProductVersion, vrSpecialBuild
};
// Indexed by TVerResourceKey, so VerResourceKeyNames[vrFileVersion] is "FileVersion"; both hold 12
// entries in the same order.
inline constexpr std::array<const char*, 12> VerResourceKeyNames = {
    "Comments", "CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
    "LegalTrademarks", "OriginalFilename", "PrivateBuild", "ProductName", "ProductVersion", "SpecialBuild"};

// ---- Other tables ----------------------------------------------------------------------------
extern const std::array<QString, 7> YobiMarks;
// Background colours of the accuracy boxes, by accuracy digit 0..9.
extern const std::array<QRgb, 10> AccuracyColors;
