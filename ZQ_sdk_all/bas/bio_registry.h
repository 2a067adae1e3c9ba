#pragma once
// Module registry: modules publish tables of function pointers under uid
// texts; clients look a table up once per handle type.
//
// A table set is laid out word by word: the main table (uid, owner, next,
// then the operations), directly behind it the base object table
// "uid.brantwick.object" and, for active objects, the active-object table
// "uid.intf.bas.activeobject". Clients find the further tables by position.

#include <cstdint>

// Header words of every table; the operations follow them.
struct vtbl_m {
    const char* uid;
    vtbl_m* owner;
    vtbl_m* next;
};

// Registry key: a pointer to a static uid text. Texts compare from their
// fifth character on (the leading "uid." is never read), byte by byte as
// signed characters.
struct uid_t_t {
    const char* text;

    bool operator<(const uid_t_t& other) const;
    bool operator==(const uid_t_t& other) const;
};

extern const char k_uid_object[];        // "uid.brantwick.object"
extern const char k_uid_active_object[]; // "uid.intf.bas.activeobject"

const char* bio_make_uid(const char* text);
void bio_append_table(vtbl_m* main, vtbl_m* table);
void bio_register_module(vtbl_m* main);
vtbl_m* bio_query_interface(const char* uid, vtbl_m** slot);

// Reads a client slot with acquire ordering (the registering thread
// publishes with release ordering).
vtbl_m* bio_load_slot(vtbl_m* const* slot);

// Waits until the slot holds a table, at most timeout_ms; returns the table,
// or null (with a console line naming the uid) when none was registered in
// time.
vtbl_m* bio_wait_slot(vtbl_m* const* slot, const char* uid, int timeout_ms);

// How long a table accessor waits for a registration that has not happened
// (2000 ms unless set otherwise, for example by a test).
constexpr int k_bio_slot_wait_ms = 2000;
int bio_slot_wait_ms();
void bio_set_slot_wait_ms(int ms);

// Runs a registration function from a static initialiser; returns 0.
int _autorun_help_get_result_(void (*registration)());

// Word position of the tables behind a main table with n_functions operations.
inline vtbl_m* bio_table_at(vtbl_m* main, int word)
{
    return reinterpret_cast<vtbl_m*>(reinterpret_cast<void**>(main) + word);
}
