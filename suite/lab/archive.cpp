// archive.cpp - the archive of results folders in SQLite: its schema, the strict reading of a
// folder, adding in one transaction, listing, export and the figures for the history.
#include <algorithm>    // std::sort
#include <cerrno>       // errno
#include <cstring>      // std::strerror
#include <dirent.h>     // fdopendir, readdir
#include <fcntl.h>      // open, openat
#include <map>          // std::map
#include <sqlite3.h>    // sqlite3_*
#include <sys/stat.h>   // fstat, fstatat, mkdir
#include <unistd.h>     // close, read, unlinkat
#include "archive.h"
#include "sha256.h"
#include "suite_output.h"   // write_all
#include "suite_text.h"     // report_size_limit, excerpt

namespace {

// The busy wait of a writer for another writer's transaction: several additions at once all
// succeed, one after the other.
constexpr int busy_timeout_ms = 120000;

// Every table and index of a new archive, made in one exec inside archive_open's write
// transaction. A run's id is its primary key and its content hash is unique, which is what lets
// archive_add tell an already stored folder from a clash of ids. The figures rows repeat the run's
// board and date (as time) so that archive_values filters and sorts them without a join. Their
// index leads with board, program, figure, time, the first four keys of archive_values' ORDER BY.
// suspect defaults to 0 for rows that do not give it.
const char *const schema_sql = R"sql(
CREATE TABLE runs (
    id TEXT PRIMARY KEY,
    hash TEXT NOT NULL UNIQUE,
    board TEXT NOT NULL,
    date TEXT NOT NULL,
    suite_version TEXT NOT NULL,
    verdict TEXT NOT NULL,
    emulator TEXT NOT NULL,
    dt_model TEXT NOT NULL,
    dt_compatible TEXT NOT NULL,
    cpu_model TEXT NOT NULL,
    cpu_revision TEXT NOT NULL,
    host_machine TEXT NOT NULL,
    folder TEXT NOT NULL
);
CREATE INDEX runs_by_board ON runs (board, date);
CREATE TABLE files (
    run TEXT NOT NULL REFERENCES runs (id),
    name TEXT NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (run, name)
);
CREATE TABLE program_runs (
    run TEXT NOT NULL REFERENCES runs (id),
    program TEXT NOT NULL,
    rep INTEGER NOT NULL,
    valid INTEGER NOT NULL,
    verdict TEXT NOT NULL,
    PRIMARY KEY (run, program, rep)
);
CREATE TABLE figures (
    run TEXT NOT NULL REFERENCES runs (id),
    board TEXT NOT NULL,
    program TEXT NOT NULL,
    figure TEXT NOT NULL,
    label TEXT NOT NULL,
    unit TEXT NOT NULL,
    higher_is_better INTEGER NOT NULL,
    time TEXT NOT NULL,
    rep INTEGER NOT NULL,
    value REAL NOT NULL,
    valid INTEGER NOT NULL,
    suspect INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX figures_by_board ON figures (board, program, figure, time);
)sql";

// SQLite's message as part of one line: a damaged schema is quoted in it, newlines and all.
std::string db_error(const archive &a, const std::string &what)
{
    // a.db must be open: the reason is read from the connection's last error, so db_error has to
    // be called before anything else runs on that connection.
    std::string reason = sqlite3_errmsg(a.db);
    // Control bytes and DEL become '?', so a damaged schema quoted by SQLite still gives a
    // one-line message.
    for (char &c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    // At most 200 bytes are kept: a 300-byte reason becomes its first 200 bytes plus "...", 203 in
    // all.
    if (reason.size() > 200)
        reason = reason.substr(0, 200) + "...";
    return a.path + ": " + what + ": " + reason;
}

// One statement: prepared, bound, stepped, finalised. Binding is by position from 1.
struct statement {
    // The handle is null until prepare succeeds, and finish sets it back to null. There is no
    // destructor, so each path that prepares calls finish itself, including the early returns.
    sqlite3_stmt *s = nullptr;
};

bool prepare(archive &a, const char *sql, statement &st)
{
    // A length of -1 makes SQLite read the SQL up to its NUL. On failure SQLite leaves the handle
    // null, and finish on it does nothing.
    return sqlite3_prepare_v2(a.db, sql, -1, &st.s, nullptr) == SQLITE_OK;
}

void finish(statement &st)
{
    sqlite3_finalize(st.s);
    st.s = nullptr;
}

bool bind_text(statement &st, int at, const std::string &text)
{
    // The explicit length keeps any NUL inside the text. SQLITE_TRANSIENT makes SQLite take its
    // own copy, so the string need not outlive the step.
    return sqlite3_bind_text(st.s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

std::string column_text(statement &st, int at)
{
    // The text is fetched before its byte count, the order SQLite asks for, and the count keeps
    // embedded NULs. A NULL column gives an empty string.
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st.s, at));
    return p == nullptr ? std::string() : std::string(p, static_cast<size_t>(sqlite3_column_bytes(st.s, at)));
}

bool exec(archive &a, const char *sql)
{
    return sqlite3_exec(a.db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// One integer of a query without parameters; false when the query fails.
bool query_int(archive &a, const char *sql, int64_t &value)
{
    statement st;
    if (!prepare(a, sql, st))
        return false;
    // Only the first row is stepped. A query with no row is a success with value 0, and the
    // statement is finalised on both outcomes before returning.
    const int rc = sqlite3_step(st.s);
    value = rc == SQLITE_ROW ? sqlite3_column_int64(st.s, 0) : 0;
    finish(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// What the database file holds: ours (of some format), nothing yet, or something else.
enum class content { ours, empty, foreign };

std::string inspect(archive &a, content &kind, int64_t &format)
{
    int64_t app = 0, objects = 0;
    // application_id, user_version and the count of schema objects decide the kind. A file just
    // created by sqlite3_open_v2 gives 0, 0, 0 and counts as empty. Any table, id or version that
    // is not ours makes it foreign.
    if (!query_int(a, "PRAGMA application_id", app) || !query_int(a, "PRAGMA user_version", format) ||
        !query_int(a, "SELECT count(*) FROM sqlite_schema", objects)) {
        // The error code is read straight after the failing query. SQLITE_NOTADB separates a file
        // that is not SQLite at all from a database whose schema cannot be read.
        const int code = sqlite3_errcode(a.db);
        if (code == SQLITE_NOTADB)
            return a.path + ": not an archive of suite-lab (not an SQLite database)";
        return db_error(a, "damaged archive");
    }
    // An archive of ours keeps whatever user_version says in format; check_format judges it
    // afterwards.
    if (app == archive_application_id)
        kind = content::ours;
    else if (app == 0 && objects == 0 && format == 0)
        kind = content::empty;
    else
        kind = content::foreign;
    return {};
}

// inspect in one read transaction: an archive that another process is making at the same moment is
// seen before or after, never half made (its id from before and its tables from after).
std::string inspect_at_once(archive &a, content &kind, int64_t &format)
{
    if (!exec(a, "BEGIN"))
        return db_error(a, "cannot be opened");
    const std::string message = inspect(a, kind, format);
    // Only a read was made, so the result of COMMIT or ROLLBACK is not checked.
    exec(a, message.empty() ? "COMMIT" : "ROLLBACK");
    return message;
}

std::string check_format(archive &a, int64_t format)
{
    // Example: with archive_format 1, a file of format 2 is refused with advice to use a newer
    // suite-lab, and a file of format 0 is refused as damaged.
    if (format > archive_format)
        return a.path + ": archive format " + std::to_string(format) + " is newer than this suite-lab reads (" +
               std::to_string(archive_format) + "): use a newer suite-lab";
    if (format < 1)
        return a.path + ": damaged archive (no format number)";
    return {};
}

}  // namespace

bool context_date(const std::string &text)
{
    // Only the shape is checked: every 'd' is any digit, every other position must be that exact
    // character.
    static constexpr char form[] = "dddd-dd-ddTdd:dd:ddZ";
    // sizeof counts the closing NUL, so the length required is 20 characters.
    if (text.size() != sizeof form - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (form[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != form[i])
            return false;
    return true;
}

board_identity identify_board(const suite_results &results)
{
    board_identity id;
    // The board comes from the context's board entry first. Only when that is empty is it taken
    // from the uname entry.
    id.board = context_value(results, "board");
    if (id.board.empty()) {
        // uname -a: the kernel name, then the host name.
        const std::string uname = context_value(results, "uname");
        // Example: "Linux myboard rest" gives "myboard". With no second space the rest of the text
        // is taken, and with no space at all the board stays empty.
        const size_t start = uname.find(' ');
        if (start != std::string::npos) {
            const size_t end = uname.find(' ', start + 1);
            id.board = uname.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        }
    }
    // A board that is still empty here, such as from a doubled space in uname, is stored as
    // "unknown", never as an empty text.
    if (id.board.empty())
        id.board = "unknown";
    const emulation e = emulation_of(results);
    // "none" is stored in place of an empty emulator, so runs on real hardware can be selected by
    // that value.
    id.emulator = e.emulated ? e.emulator : "none";
    id.dt_model = context_value(results, "dt_model");
    id.dt_compatible = context_value(results, "dt_compatible");
    id.cpu_model = context_value(results, "cpu_model");
    id.cpu_revision = context_value(results, "cpu_revision");
    id.host_machine = context_value(results, "host_machine");
    // The host machine from the emulation check fills the entry only when the context gives none.
    if (id.host_machine.empty())
        id.host_machine = e.host;
    return id;
}

std::string read_folder(const std::string &dir, std::vector<folder_file> &files)
{
    files.clear();
    // O_DIRECTORY makes anything but a directory fail here, with errno giving the reason.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return dir + ": not a results folder: " + std::strerror(errno);
    // From here on closedir closes dfd; it is closed by hand only when fdopendir fails.
    DIR *d = fdopendir(dfd);
    if (d == nullptr) {
        const int e = errno;
        close(dfd);
        return dir + ": cannot be read: " + std::strerror(e);
    }
    std::string fault;
    int64_t total = 0;
    for (;;) {
        // readdir returns null both at the end and on error; errno is reset first so that only an
        // error leaves it non-zero.
        errno = 0;
        const dirent *entry = readdir(d);
        if (entry == nullptr) {
            if (errno != 0)
                fault = dir + ": cannot be read: " + std::strerror(errno);
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string where = dir + "/" + excerpt(name);
        // Checked before a new file is taken, so a folder of exactly folder_file_limit files is
        // still read.
        if (files.size() >= folder_file_limit) {
            fault = dir + ": more than " + std::to_string(folder_file_limit) + " files: not a results folder";
            break;
        }
        // Looked at before opening (a FIFO would block, a device may act), and again on what
        // was opened, which may have been replaced in between.
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW lets a link be refused as a link instead of being judged by its
        // target. Subfolders, FIFOs and devices are refused by the regular-file test below.
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            fault = where + ": cannot be read: " + std::strerror(errno);
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            fault = where + ": a symbolic link: not stored";
            break;
        }
        if (!S_ISREG(st.st_mode)) {
            fault = where + ": not a regular file: not stored";
            break;
        }
        // This first size check avoids reading an oversized file at all; the loop below checks
        // again, in case the file grows while it is read.
        if (st.st_size > report_size_limit) {
            fault = where + ": larger than " + std::to_string(report_size_limit / (1024 * 1024)) +
                    " MiB: not a results file";
            break;
        }
        // O_NONBLOCK keeps a FIFO swapped in after the fstatat from blocking the open, and
        // O_NOFOLLOW refuses a link swapped in. The fstat below then judges what was actually
        // opened.
        const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            fault = where + ": cannot be read: " + std::strerror(errno);
            break;
        }
        folder_file f{name, {}};
        bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (!ok)
            fault = where + ": not a regular file: not stored";
        char buf[65536];
        while (ok) {
            const ssize_t n = read(fd, buf, sizeof buf);
            // A read cut short by a signal is retried and is not taken as a fault.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fault = where + ": cannot be read: " + std::strerror(errno);
                ok = false;
            } else if (n == 0) {
                break;
            } else {
                f.bytes.append(buf, static_cast<size_t>(n));
                // Example: with a limit of L bytes, a file whose bytes pass L in some 64 KiB read
                // is refused at once, without reading on to its end.
                if (static_cast<int64_t>(f.bytes.size()) > report_size_limit) {
                    fault = where + ": grew while read, larger than " +
                            std::to_string(report_size_limit / (1024 * 1024)) + " MiB: not a results file";
                    ok = false;
                }
            }
        }
        close(fd);
        if (!ok)
            break;
        total += static_cast<int64_t>(f.bytes.size());
        // The running total counts every file kept so far, so a fault can come from many small
        // files as well as from one large one.
        if (total > folder_size_limit) {
            fault = dir + ": more than " + std::to_string(folder_size_limit / (1024 * 1024)) +
                    " MiB of files: not a results folder";
            break;
        }
        files.push_back(std::move(f));
    }
    closedir(d);
    // All or nothing: on any fault the caller gets no files, only the one-line reason.
    if (!fault.empty()) {
        files.clear();
        return fault;
    }
    // readdir gives no fixed order; sorting by name makes the list, and everything stored from it,
    // the same on every read of the folder.
    std::sort(files.begin(), files.end(), [](const folder_file &a, const folder_file &b) { return a.name < b.name; });
    return {};
}

std::string folder_hash(std::vector<folder_file> files)
{
    // files is taken by value, so this sort never reorders the caller's list, and the hash does
    // not depend on the order it is given.
    std::sort(files.begin(), files.end(), [](const folder_file &a, const folder_file &b) { return a.name < b.name; });
    sha256_state s;
    sha256_init(s);
    for (const folder_file &f : files) {
        // Each file is fed as its name, NUL, its size in decimal, NUL, then its bytes. The size
        // keeps the boundaries apart: "a" holding "bc" gives a head of "a\0" "2\0", while "ab"
        // holding "c" gives "ab\0" "1\0", so the two hash differently.
        const std::string head = f.name + '\0' + std::to_string(f.bytes.size()) + '\0';
        sha256_feed(s, head);
        sha256_feed(s, f.bytes);
    }
    return hex_text(sha256_finish(s));
}

std::string archive_open(const std::string &path, archive_mode mode, archive &a)
{
    a.path = path;
    struct stat st {};
    // lstat looks at the path itself: a link or anything but a regular file is refused before
    // SQLite opens it. A missing file is accepted only in write mode, where SQLite creates it.
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return path + ": a symbolic link: not opened as an archive";
        if (!S_ISREG(st.st_mode))
            return path + ": not a regular file: not an archive";
    } else if (errno != ENOENT || mode == archive_mode::read) {
        return path + ": no archive here: " + std::strerror(errno);
    }
    // SQLITE_OPEN_NOFOLLOW keeps SQLite itself from following a link put there after the lstat.
    const int flags = (mode == archive_mode::read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &a.db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when the open fails; its message is used,
        // and archive_close then frees it.
        const std::string message = a.db != nullptr ? db_error(a, "cannot be opened") : path + ": cannot be opened";
        archive_close(a);
        return message;
    }
    // Each statement waits up to 120 s for another process's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(a.db, busy_timeout_ms);
    content kind = content::foreign;
    int64_t format = 0;
    // When message is empty, kind is one of the three values and format is valid for ours. The
    // checks below pick the first fault, in order: foreign, then empty in read mode, then the
    // format.
    std::string message = inspect_at_once(a, kind, format);
    if (message.empty() && kind == content::foreign)
        message = path + ": an SQLite database, but not an archive of suite-lab";
    if (message.empty() && kind == content::empty && mode == archive_mode::read)
        message = path + ": an empty database, not an archive of suite-lab";
    if (message.empty() && kind == content::ours)
        message = check_format(a, format);
    if (message.empty() && kind == content::empty) {
        // Made under the write lock: another process may be making it at the same moment.
        if (!exec(a, "BEGIN IMMEDIATE")) {
            message = db_error(a, "cannot be written");
        } else {
            // Inspected again under the write lock: between the first look and the lock, another
            // process may have made the archive, which then comes back as ours and is checked like
            // any other.
            message = inspect(a, kind, format);
            if (message.empty() && kind == content::empty) {
                const std::string pragmas = "PRAGMA application_id = " + std::to_string(archive_application_id) +
                                            "; PRAGMA user_version = " + std::to_string(archive_format) + ";";
                if (!exec(a, schema_sql) || !exec(a, pragmas.c_str()))
                    message = db_error(a, "cannot be made");
            } else if (message.empty() && kind == content::foreign) {
                message = path + ": an SQLite database, but not an archive of suite-lab";
            } else if (message.empty()) {
                message = check_format(a, format);
            }
            // A failed COMMIT counts as a failure to make the archive, and the ROLLBACK below then
            // leaves the file as empty as it was found.
            if (message.empty() && !exec(a, "COMMIT"))
                message = db_error(a, "cannot be made");
            if (!message.empty())
                exec(a, "ROLLBACK");
        }
    }
    // After any failure the connection is closed and a.db is null, so the caller has nothing to
    // close.
    if (!message.empty())
        archive_close(a);
    return message;
}

void archive_close(archive &a)
{
    // sqlite3_close on a null handle does nothing, and a.db is reset, so closing twice is
    // harmless.
    sqlite3_close(a.db);
    a.db = nullptr;
}

namespace {

// The rows of one folder, inside the transaction of archive_add.
std::string insert_folder(archive &a, const std::string &id, const std::string &hash, const std::string &dir,
                          const std::vector<folder_file> &files, const suite_results &results)
{
    const board_identity who = identify_board(results);
    const std::string date = context_value(results, "date");
    std::string base = dir;
    // Trailing slashes are dropped, then the last part of the path is kept. Example: "runs/r7//"
    // gives "r7", and "/" gives an empty text.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    base = base.substr(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);

    statement st;
    if (!prepare(a, "INSERT INTO runs VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)", st))
        return db_error(a, "cannot be written");
    // One text per column of runs, in the table's column order; ?1 to ?13 take them by index plus
    // one.
    const std::string texts[] = {id, hash, who.board, date, context_value(results, "suite_version"),
                                 all_valid(results) ? "valid" : "invalid", who.emulator, who.dt_model,
                                 who.dt_compatible, who.cpu_model, who.cpu_revision, who.host_machine, base};
    bool ok = true;
    // Once a bind fails, ok is false and the && skips every later bind and the step.
    for (int i = 0; i < static_cast<int>(std::size(texts)); ++i)
        ok = ok && bind_text(st, i + 1, texts[i]);
    ok = ok && sqlite3_step(st.s) == SQLITE_DONE;
    finish(st);
    if (!ok)
        return db_error(a, "cannot be written");

    if (!prepare(a, "INSERT INTO files VALUES (?1, ?2, ?3)", st))
        return db_error(a, "cannot be written");
    for (const folder_file &f : files) {
        // The same prepared insert is reset and bound again for each file. SQLITE_STATIC is enough
        // because f.bytes is not freed or changed before the step ends. An empty file still binds
        // a non-null pointer, so it is stored as a zero-length blob and never as NULL, which the
        // NOT NULL column would refuse.
        ok = sqlite3_reset(st.s) == SQLITE_OK && bind_text(st, 1, id) && bind_text(st, 2, f.name) &&
             sqlite3_bind_blob64(st.s, 3, f.bytes.data(), f.bytes.size(), SQLITE_STATIC) == SQLITE_OK &&
             sqlite3_step(st.s) == SQLITE_DONE;
        if (!ok)
            break;
    }
    finish(st);
    if (!ok)
        return db_error(a, "cannot be written");

    statement fig;
    // st is reused for program_runs after its finish. If this first prepare fails, the second is
    // never tried, so fig stays null and only st needs finishing.
    if (!prepare(a, "INSERT INTO program_runs VALUES (?1, ?2, ?3, ?4, ?5)", st) ||
        !prepare(a, "INSERT INTO figures VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)", fig)) {
        finish(st);
        return db_error(a, "cannot be written");
    }
    // Each run gives one program_runs row and one figures row per sample, the whole loop stopping
    // at the first failed insert.
    for (const program_run &run : results.runs) {
        ok = sqlite3_reset(st.s) == SQLITE_OK && bind_text(st, 1, id) && bind_text(st, 2, run.program) &&
             sqlite3_bind_int(st.s, 3, run.rep) == SQLITE_OK && sqlite3_bind_int(st.s, 4, run.valid) == SQLITE_OK &&
             bind_text(st, 5, run.verdict) && sqlite3_step(st.s) == SQLITE_DONE;
        for (const sample &s : run.samples) {
            // The figure row copies the board and the context date, and records as suspect any run
            // whose suspect list is not empty.
            ok = ok && sqlite3_reset(fig.s) == SQLITE_OK && bind_text(fig, 1, id) && bind_text(fig, 2, who.board) &&
                 bind_text(fig, 3, run.program) && bind_text(fig, 4, s.id) && bind_text(fig, 5, s.label) &&
                 bind_text(fig, 6, s.unit) && sqlite3_bind_int(fig.s, 7, s.higher_is_better) == SQLITE_OK &&
                 bind_text(fig, 8, date) && sqlite3_bind_int(fig.s, 9, run.rep) == SQLITE_OK &&
                 sqlite3_bind_double(fig.s, 10, s.value) == SQLITE_OK &&
                 sqlite3_bind_int(fig.s, 11, run.valid) == SQLITE_OK &&
                 sqlite3_bind_int(fig.s, 12, !run.suspect.empty()) == SQLITE_OK && sqlite3_step(fig.s) == SQLITE_DONE;
        }
        if (!ok)
            break;
    }
    finish(st);
    finish(fig);
    return ok ? std::string() : db_error(a, "cannot be written");
}

}  // namespace

add_result archive_add(archive &a, const std::string &dir)
{
    // The outcome stays refused while the fault lies in the folder itself. It becomes failed once
    // the archive is involved.
    add_result r{add_outcome::refused, {}, {}};
    std::vector<folder_file> files;
    r.message = read_folder(dir, files);
    if (!r.message.empty())
        return r;
    // The folder is read from the very bytes that are stored.
    std::map<std::string, const std::string *> by_name;
    // by_name points into files, which is left untouched until the function returns. load_folder
    // therefore parses exactly the bytes that are hashed and stored, never a second read of the
    // disk.
    for (const folder_file &f : files)
        by_name[f.name] = &f.bytes;
    suite_results results;
    r.message = load_folder(
        dir,
        [&](const std::string &name) {
            file_text t;
            const auto at = by_name.find(name);
            if (at != by_name.end()) {
                t.state = file_text::ok;
                t.text = *at->second;
            }
            return t;
        },
        results);
    if (!r.message.empty())
        return r;
    // A run is stored only with a date of the exact form checked by context_date, since every
    // figure is placed in time by it.
    if (!context_date(context_value(results, "date"))) {
        r.message = dir + "/context: no date= entry of the form YYYY-MM-DDTHH:MM:SSZ: the run cannot be placed in time";
        return r;
    }
    const std::string hash = folder_hash(files);
    // The id is the leading archive_id_digits characters of the hash, so two different folders can
    // share an id while their hashes differ.
    const std::string id = hash.substr(0, archive_id_digits);

    r.outcome = add_outcome::failed;
    // IMMEDIATE takes the write lock before the lookup. Two processes adding the same folder
    // cannot both find it missing: the second waits, then finds it already stored.
    if (!exec(a, "BEGIN IMMEDIATE")) {
        r.message = db_error(a, "cannot be written");
        return r;
    }
    statement st;
    std::string stored_hash;
    bool found = false;
    // One query finds a row with the same content or with the same id, whichever holds.
    if (prepare(a, "SELECT id, hash FROM runs WHERE hash = ?1 OR id = ?2", st) && bind_text(st, 1, hash) &&
        bind_text(st, 2, id)) {
        int rc = 0;
        // A row with the same hash ends the search. Any other row is kept only as a clash of ids,
        // unless a later row has the same hash.
        while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
            found = true;
            r.id = column_text(st, 0);
            stored_hash = column_text(st, 1);
            if (stored_hash == hash)
                break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            r.message = db_error(a, "cannot be read");
    } else {
        r.message = db_error(a, "cannot be read");
    }
    finish(st);
    // Same hash: already stored, and r.id is the stored run's id. Same id with another hash:
    // refused. Nothing found: the rows are inserted and committed.
    if (r.message.empty() && found && stored_hash == hash) {
        r.outcome = add_outcome::already;
    } else if (r.message.empty() && found) {
        // A clash of ids is a fault of this folder, not of the archive, so the outcome is refused
        // and no id is returned.
        r.outcome = add_outcome::refused;
        r.message = dir + ": its id " + id + " is taken by another stored run: not stored";
        r.id.clear();
    } else if (r.message.empty()) {
        r.message = insert_folder(a, id, hash, dir, files, results);
        if (r.message.empty() && !exec(a, "COMMIT"))
            r.message = db_error(a, "cannot be written");
        if (r.message.empty()) {
            r.outcome = add_outcome::added;
            r.id = id;
            return r;
        }
    }
    // Reached by every outcome but added, including already stored, where nothing was written.
    exec(a, "ROLLBACK");
    return r;
}

std::string archive_list(archive &a, std::vector<stored_run> &runs)
{
    runs.clear();
    statement st;
    if (!prepare(a, "SELECT id, board, date, suite_version, verdict, emulator FROM runs ORDER BY date, id", st))
        return db_error(a, "damaged archive");
    int rc = 0;
    // One stored_run per row, in the order of date and then id, which for equal dates orders by
    // id.
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        runs.push_back({column_text(st, 0), column_text(st, 1), column_text(st, 2), column_text(st, 3),
                        column_text(st, 4), column_text(st, 5)});
    finish(st);
    // A step that ends other than SQLITE_DONE is reported as damage; rows read before it stay in
    // runs.
    return rc == SQLITE_DONE ? std::string() : db_error(a, "damaged archive");
}

namespace {

// A name a folder can hold: not empty, no slash, not a name of the folder itself.
bool plain_name(const std::string &name)
{
    // Each stored name becomes a file name in openat. A NUL inside it, possible because text is
    // bound with its full length, would cut the name short, so it is refused as well.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::string archive_files(archive &a, const std::string &id, std::vector<folder_file> &files)
{
    files.clear();
    statement st;
    std::string hash;
    // The run's hash is read first; a step that ends with SQLITE_DONE means no such run.
    if (!prepare(a, "SELECT hash FROM runs WHERE id = ?1", st) || !bind_text(st, 1, id))
        return db_error(a, "damaged archive");
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_ROW)
        hash = column_text(st, 0);
    finish(st);
    if (rc == SQLITE_DONE)
        return a.path + ": no stored run " + excerpt(id);
    if (rc != SQLITE_ROW)
        return db_error(a, "damaged archive");

    if (!prepare(a, "SELECT name, data FROM files WHERE run = ?1 ORDER BY name", st) || !bind_text(st, 1, id))
        return db_error(a, "damaged archive");
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
        // SQLite returns a null pointer for a zero-length blob, so an empty stored file comes back
        // as an empty string.
        const auto *data = static_cast<const char *>(sqlite3_column_blob(st.s, 1));
        const auto size = static_cast<size_t>(sqlite3_column_bytes(st.s, 1));
        files.push_back({column_text(st, 0), data == nullptr ? std::string() : std::string(data, size)});
    }
    finish(st);
    if (rc != SQLITE_DONE)
        return db_error(a, "damaged archive");
    // Names are checked before anything is written, so no damaged name ever reaches export.
    for (const folder_file &f : files)
        if (!plain_name(f.name))
            return a.path + ": damaged archive: run " + id + " holds a file named " + excerpt(f.name);
    // Rehashing the rows read back checks them against the hash stored when they were added: a
    // changed byte, name, or a row added or lost is reported as damage rather than exported.
    if (folder_hash(files) != hash)
        return a.path + ": damaged archive: the files of run " + id + " do not match its content hash";
    return {};
}

std::string archive_export(archive &a, const std::string &id, const std::string &outdir)
{
    std::vector<folder_file> files;
    const std::string error = archive_files(a, id, files);
    if (!error.empty())
        return error;

    // mkdir makes a new folder or fails: an existing folder or a link in its place is never used.
    if (mkdir(outdir.c_str(), 0777) != 0) {
        if (errno == EEXIST)
            return outdir + ": exists already: not replaced (export makes a new folder)";
        return outdir + ": cannot be made: " + std::strerror(errno);
    }
    // O_NOFOLLOW refuses a link put in place of the new folder between mkdir and this open.
    const int dfd = open(outdir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0) {
        const std::string message = outdir + ": cannot be opened: " + std::strerror(errno);
        rmdir(outdir.c_str());
        return message;
    }
    std::string message;
    size_t written = 0;
    for (const folder_file &f : files) {
        // O_EXCL with O_NOFOLLOW makes each file new: a name already present, or a link planted
        // there, makes the open fail.
        const int fd = openat(dfd, f.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            message = outdir + "/" + excerpt(f.name) + ": cannot be made: " + std::strerror(errno);
            break;
        }
        // written counts the files created, in the order of files, so the cleanup below removes
        // exactly files[0] to files[written-1], including one that failed while being written.
        ++written;
        message = write_all(fd, f.bytes, (outdir + "/" + excerpt(f.name)).c_str());
        if (close(fd) != 0 && message.empty())
            message = outdir + "/" + excerpt(f.name) + ": cannot be written: " + std::strerror(errno);
        if (!message.empty())
            break;
    }
    // The folder is synced only when every file was written, so that its entries last once export
    // reports success.
    if (message.empty() && fsync(dfd) != 0)
        message = outdir + ": cannot be written: " + std::strerror(errno);
    if (!message.empty()) {
        // A half-written folder is not left behind to be taken for the run.
        for (size_t i = 0; i < written; ++i)
            unlinkat(dfd, files[i].name.c_str(), 0);
        close(dfd);
        rmdir(outdir.c_str());
        return message;
    }
    close(dfd);
    return {};
}

std::string archive_values(archive &a, const std::string &board, const std::string &figure,
                           std::vector<stored_value> &values, bool with_suspect)
{
    values.clear();
    statement st;
    // Only valid rows are returned, suspect ones only when with_suspect is set. An empty board or
    // figure selects all, since ?1 = '' or ?2 = '' then holds.
    if (!prepare(a,
                 "SELECT board, program, figure, label, unit, higher_is_better, time, run, rep, value FROM figures"
                 " WHERE valid = 1 AND (?3 = 1 OR suspect = 0) AND (?1 = '' OR board = ?1) AND (?2 = '' OR figure = ?2)"
                 " ORDER BY board, program, figure, time, run, rep",
                 st) ||
        !bind_text(st, 1, board) || !bind_text(st, 2, figure) || sqlite3_bind_int(st.s, 3, with_suspect) != SQLITE_OK)
        return db_error(a, "damaged archive");
    int rc = 0;
    // Rows arrive in board, program, figure, time, run, rep order, the order the history groups
    // them in. A failing step is reported as damage, and any rows read before it stay in values.
    while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
        values.push_back({column_text(st, 0), column_text(st, 1), column_text(st, 2), column_text(st, 3),
                          column_text(st, 4), sqlite3_column_int(st.s, 5) != 0, column_text(st, 6),
                          column_text(st, 7), sqlite3_column_int(st.s, 8), sqlite3_column_double(st.s, 9)});
    finish(st);
    return rc == SQLITE_DONE ? std::string() : db_error(a, "damaged archive");
}
