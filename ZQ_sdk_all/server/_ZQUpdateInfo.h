#pragma once
// The update query's result: a byte-packed record whose file list belongs to
// it. A copy takes the file list along and leaves the source without one, so
// the record can travel by value through callbacks and frees its list once.

#include <cstdint>

#pragma pack(push, 1)

struct UpdateFileEntry {
    char Name[256];
    char Value[256];
};

class _ZQUpdateInfo {
public:
    _ZQUpdateInfo();
    _ZQUpdateInfo(const _ZQUpdateInfo& other);
    _ZQUpdateInfo& operator=(const _ZQUpdateInfo& other);
    ~_ZQUpdateInfo();

    // Back to all zero, the file list freed.
    void clear();

    char Name[256];
    char Version[20];
    int32_t Importance;
    int32_t PackageType;
    uint8_t ForceUpdate;
    char ReleaseDate[20];
    char ReleaseNotes[256];
    char License[256];
    char Message[256];
    mutable UpdateFileEntry* Files; // FileCount entries, or null
    int32_t FileCount;

private:
    void i_take(const _ZQUpdateInfo& other);
};

#pragma pack(pop)

static_assert(sizeof(UpdateFileEntry) == 512, "file entries are 512 bytes");
