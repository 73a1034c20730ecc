#pragma once
// Which place is the user's: the one rule every part of the program goes through (the
// program calls ApplyUserPlace at start and whenever the settings change; the parts read
// UserPlace() of core/globals.h).
//
// The early-warning client's place (its Setting.xml) wins when a client is installed and
// gave a place and the user has not set one of their own (Place/Own); otherwise the user's
// place from the settings when it is set; otherwise the client's when there is one, else the
// default place (Tokyo). The ground amplification always comes from the settings.

#include "core/globals.h"
#include "core/place_finder.h"
#include "settings/settings.h"

#include <optional>

// The settings' place; none when longitude or latitude is not set or not a number.
std::optional<TUserPlace> SettingsPlace(const TPlaceSettings& s);

// The place in force for these settings and client place (not yet checked or published).
TUserPlace ResolveUserPlace(const TPlaceSettings& s, const std::optional<TUserPlace>& client);

// Resolves the place, checks it (a zero or far-away place becomes the default), fills the
// area name, prefecture and prefecture-region code from the shipped data where missing,
// publishes it (SetUserPlace) and returns it.
TUserPlace ApplyUserPlace(const TPlaceSettings& s, const std::optional<TUserPlace>& client);

// A place the user chose, into the settings (marked as their own).
void StorePlace(TPlaceSettings& s, const TPlaceInfo& info);

// Whether the user's place differs from another in anything the program computes with.
bool SamePlace(const TUserPlace& a, const TUserPlace& b);
