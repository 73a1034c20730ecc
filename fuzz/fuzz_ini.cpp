// The INI reader (settings file, Kyoshin.ini) on any bytes, then every value read back and
// the file written again.
#include "core/ini_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemIniFile ini;
    ini.LoadFromBytes(FuzzBytes(data, size));
    for (const QString& section : ini.ReadSections()) {
        for (const QString& key : ini.ReadSection(section)) {
            ini.ReadString(section, key);
            ini.ReadInteger(section, key, 0);
            ini.ReadFloat(section, key, 0);
            ini.ReadBool(section, key, false);
        }
        ini.ReadSectionValues(section);
    }
    const QByteArray once = ini.ToBytes();
    TMemIniFile again;
    again.LoadFromBytes(once);
    FUZZ_CHECK(again.ReadSections() == ini.ReadSections());
    return 0;
}
