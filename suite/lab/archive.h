// archive.h - the archive of results folders: one SQLite file that keeps every file of every
// folder added to it, whole, with the board it ran on and each run's figures.
#pragma once
#include <cstdint>   // int32_t, int64_t
#include <string>    // std::string
#include <vector>    // std::vector
#include "suite_results.h"

struct sqlite3;

// Version of the JSON layout of the list of stored runs.
constexpr int32_t list_schema_version = 1;
// The archive format this suite-lab writes and reads; a newer one is refused.
constexpr int32_t archive_format = 1;
// The SQLite application id of an archive: "sulb".
constexpr int32_t archive_application_id = 0x73756c62;
// The most bytes and files of one folder: a suite run of many repetitions stays far below both.
constexpr int64_t folder_size_limit = 256 * 1024 * 1024;
constexpr size_t folder_file_limit = 65536;
// An id is this many hexadecimal digits of the folder's content hash.
constexpr size_t archive_id_digits = 12;

// Where a folder ran, as its context names it; older folders give the host name of their uname
// line, and the emulator is the loader's reading of the context (emulator=, else a qemu runner).
struct board_identity {
    std::string board;
    std::string emulator;   // none, qemu-arm, qemu-system-arm
    std::string dt_model, dt_compatible, cpu_model, cpu_revision, host_machine;
};

board_identity identify_board(const suite_results &results);

// True for a UTC time as the context writes it: YYYY-MM-DDTHH:MM:SSZ.
bool context_date(const std::string &text);

struct folder_file {
    std::string name;
    std::string bytes;
};

// Reads every file of a results folder, strictly: only regular files (a link, a folder or a
// device inside is refused), each within the reader's size limit, all within folder_size_limit.
// Returns an empty string, or the one-line reason; the files come sorted by name.
std::string read_folder(const std::string &dir, std::vector<folder_file> &files);

// The SHA-256 of the files' names and bytes in a canonical order: for each file by name, the name,
// a NUL, the size in decimal, a NUL and the bytes. Whatever order files are listed in.
std::string folder_hash(std::vector<folder_file> files);

struct archive {
    sqlite3 *db = nullptr;
    std::string path;   // as given, for messages
};

enum class archive_mode { read, write };

// Opens an archive: for writing it is made where it does not exist. Returns an empty string, or a
// one-line message for a missing, foreign, damaged or newer archive.
std::string archive_open(const std::string &path, archive_mode mode, archive &a);
void archive_close(archive &a);

enum class add_outcome { added, already, refused, failed };

struct add_result {
    add_outcome outcome;
    std::string id;        // when added or already stored
    std::string message;   // why refused or failed
};

// Adds a folder in one transaction: everything or nothing. A damaged folder is refused and the
// archive left as it was; a folder whose content is stored already is not stored again.
add_result archive_add(archive &a, const std::string &dir);

struct stored_run {
    std::string id, board, date, suite_version, verdict, emulator;
};

// Every stored run, by date and id.
std::string archive_list(archive &a, std::vector<stored_run> &runs);

// The files of a stored run, by name, checked against the run's content hash.
std::string archive_files(archive &a, const std::string &id, std::vector<folder_file> &files);

// Writes the files of a stored run into a new folder outdir; an existing outdir, or a link in its
// place, is refused. The bytes are checked against the run's content hash first.
std::string archive_export(archive &a, const std::string &id, const std::string &outdir);

// One figure of one valid run.
struct stored_value {
    std::string board, program, figure, label, unit;
    bool higher_is_better;
    std::string date, run;
    int32_t rep;
    double value;
};

// The figures of valid runs, by board, program, figure, date, run and repetition; board and
// figure select when not empty. A run whose conditions were not clean (suspect) is left out unless
// with_suspect asks for it.
std::string archive_values(archive &a, const std::string &board, const std::string &figure,
                           std::vector<stored_value> &values, bool with_suspect = false);
