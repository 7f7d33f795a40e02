// Run-wide configuration read from the settings file.
#pragma once

namespace qz {

struct RunSettingsData {
  int MessageTime = 10;  // seconds a box stays before it answers itself
  int NoScreenMode = 0;  // 128 when screen output is switched off
  int EXITDELAY = 500;   // stored value (100 x the key's value)
};

extern RunSettingsData RunSettings;

}  // namespace qz
