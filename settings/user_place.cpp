/*
 * Turns the Place settings and an optional client place into the one place the program publishes.
 * SettingsPlace parses the stored coordinates, ResolveUserPlace chooses between that place and the
 * client's, and ApplyUserPlace publishes the choice, lets CheckCurrentPlace correct it, fills the
 * missing area fields from the shipped place finder and publishes again. StorePlace goes the other
 * way, writing a place the user picked back into the settings.
 */
#include "settings/user_place.h"

#include "core/area_list.h"
#include "core/geodesy.h"

std::optional<TUserPlace> SettingsPlace(const TPlaceSettings& s)
{
    const auto lon = Currency::Parse(s.Longitude.trimmed());
    const auto lat = Currency::Parse(s.Latitude.trimmed());
    // Both raw values being zero counts as no place, so a stored "0", "0" pair falls through to
    // the client's or the default place.
    if (!lon || !lat || (lon->Raw() == 0 && lat->Raw() == 0))
        return std::nullopt;
    TUserPlace p;
    p.Pos = TPosReal{*lon, *lat};
    p.AreaCode = s.AreaCode.trimmed();
    p.AreaName = s.AreaName;
    p.Prefecture = s.Prefecture;
    p.Amplification = s.Amplification;
    return p;
}

TUserPlace ResolveUserPlace(const TPlaceSettings& s, const std::optional<TUserPlace>& client)
{
    const std::optional<TUserPlace> own = SettingsPlace(s);
    TUserPlace place;
    // With neither place, `place` stays default-constructed and CheckCurrentPlace in
    // ApplyUserPlace replaces it with the default place.
    if (own && (s.Own || !client))
        place = *own;
    else if (client)
        place = *client;
    place.Amplification = s.Amplification;
    return place;
}

TUserPlace ApplyUserPlace(const TPlaceSettings& s, const std::optional<TUserPlace>& client)
{
    // The place is published first because CheckCurrentPlace works on the published place. Reading
    // it back picks up any replacement, and the amplification is set again on the copy taken from
    // UserPlace.
    SetUserPlace(ResolveUserPlace(s, client));
    CheckCurrentPlace(); // the default place for none or a far-away one
    TUserPlace place = UserPlace();
    place.Amplification = s.Amplification;
    if (const auto finder = ShippedPlaceFinder()) {
        // The area code is filled first, from the coordinates, because the name and prefecture
        // below are looked up by that code. A failed lookup leaves it empty, and the error text is
        // dropped.
        if (place.AreaCode.isEmpty()) {
            QString error;
            if (const auto info = finder->Find(place.Pos.Lng.ToDouble(), place.Pos.Lat.ToDouble(), &error))
                place.AreaCode = info->AreaCode;
        }
        if (place.AreaName.isEmpty())
            place.AreaName = finder->AreaName(place.AreaCode);
        if (place.Prefecture.isEmpty())
            place.Prefecture = finder->PrefectureOfArea(place.AreaCode);
    }
    place.PrefCode = GetPrefCode(place.AreaCode);
    // Published a second time so that the filled area fields and PrefCode are what the rest of the
    // program reads.
    SetUserPlace(place);
    return place;
}

void StorePlace(TPlaceSettings& s, const TPlaceInfo& info)
{
    s.Own = true;
    s.Longitude = Currency::FromDouble(info.Lon).ToString();
    s.Latitude = Currency::FromDouble(info.Lat).ToString();
    s.AreaCode = info.AreaCode;
    s.AreaName = info.AreaName;
    s.Prefecture = info.Prefecture;
}

bool SamePlace(const TUserPlace& a, const TUserPlace& b)
{
    // Only position, area code and amplification are compared, so places that differ just in area
    // name or prefecture count as the same.
    return a.Pos == b.Pos && a.AreaCode == b.AreaCode && a.Amplification == b.Amplification;
}
