#pragma once
// Result codes of the snapshot, record and playback modules.

constexpr int LOCAL_E_STATE = 0x40B00001;      // already open / not open / no engine
constexpr int LOCAL_E_ARGUMENT = 0x40B00002;   // bad argument, frame not recordable
constexpr int LOCAL_E_FORMAT = 0x40B00003;     // head, duration, index or version unusable
constexpr int LOCAL_E_NOT_OPEN = 0x40B00004;   // not open / file cannot be opened
constexpr int LOCAL_E_SHORT = 0x40B00005;      // file or head too short
constexpr int LOCAL_E_FILE = 0x40B0000B;       // file cannot be created or written
