// File and path utilities of the runtime: folders, moves with retries, unique
// and file-safe names, whole-file reads. Paths are UTF-8 and '/'-separated;
// folder creation also takes '\' as a separator, as in paths written on
// Windows.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "emberloom/containers.h"
#include "emberloom/strings.h"

// Longest path the folder routines accept, in bytes without the NUL.
constexpr uint32_t emb__max_path_length = 511;

// Creates every missing level of the path. True when the path then is a folder;
// false for a path of more than emb__max_path_length bytes, a level that is a
// file, or a level that could not be created.
bool emb__create_folder(const char *path);

// True when the folder has no entry besides "." and "..", or cannot be listed.
bool emb__folder_is_empty(const char *folder);

// True when something (file, folder, link) exists under the path.
bool emb__path_exists(const char *path);

// True when the path exists and is a folder (or a link to one).
bool emb__path_is_directory(const char *path);

// True when the file was deleted.
bool emb__remove_file(const char *path);

// Moves source to destination, replacing an existing file. While the move fails
// because the file is busy, retries up to 20 times, sleeping 10, 20, ... 200 ms
// between tries. A read-only destination (no write permission bits) is refused
// at once with EACCES. Returns false with errno from the last failed move.
bool emb__rename_file(const char *source, const char *destination);

// The retry loop of emb__rename_file over given move and sleep functions.
// `move` returns 0 or an errno value.
typedef int (*emb_file_move_function)(const char *source, const char *destination);
typedef void (*emb_sleep_function)(uint32_t milliseconds);
bool emb__rename_file_with(const char *source, const char *destination, emb_file_move_function move,
                           emb_sleep_function sleep);

// Saving a file. Every save writes a new file beside the one it replaces and
// moves it over the name only once every byte has reached the disk, so a
// failed save never destroys the file already there. What stands under the
// name is replaced, never followed: a symbolic link there is replaced by the
// saved file, and the file it points to is left as it was (a folder from
// someone else cannot make a save write outside it).

// Room for the name of a new file beside a target of up to PATH_MAX bytes.
constexpr uint32_t emb__temporary_path_capacity = 4096 + 64;

// Fills a file through `write`, which returns 0 or an errno value and is given
// the new file (opened for writing).
typedef int (*emb_file_contents_writer)(int fd, const void *context);

// Bytes in memory as the contents of a save: `emb__write_byte_span` is the
// writer for them (given the span as its context), which writes them whole.
struct emb_byte_span {
  const void *bytes;
  uint64_t size;
};
int emb__write_byte_span(int fd, const void *span);

// The first half of a save: the new file beside `path` (its name in
// `temporary`), written through `write`, flushed and closed; it keeps the
// permissions of a regular file it will replace. `replaces_link` (when not
// null) tells whether a symbolic link stands under the name. 0, or the error
// number: EINVAL, ENAMETOOLONG, EISDIR for a folder, EACCES for a read-only
// file (no write permission bits, refused before anything is written), or the
// error of the open, the write, the sync or the close; the new file is then
// removed and `temporary` empty.
int emb__write_file_beside(const char *path, emb_file_contents_writer write, const void *context,
                           char (&temporary)[emb__temporary_path_capacity], bool *replaces_link);

// Writes a whole file as above and moves it over the name (as
// emb__rename_file does). A symbolic link under the name is replaced: with
// `replaced_link` given, it is set and the caller reports it; without it, the
// replacement is reported here with emb__tip_replaced_link. False with errno
// set (the errors of emb__write_file_beside, or of the move); the new file is
// then removed.
bool emb__replace_file(const char *path, emb_file_contents_writer write, const void *context,
                       bool *replaced_link = nullptr);

// The runtime's tip for a save that replaced a symbolic link.
void emb__tip_replaced_link(const char *path);

// Opens a C file (close-on-exec); null on failure, with errno set.
FILE *emb__open_file(const char *path, const char *mode);

// Reading a file. Files are opened without waiting and kept only when they
// are regular files: a FIFO, a device or a socket under the name never blocks
// a read and is refused with emb__not_a_regular_file, a folder with EISDIR.
constexpr int emb__not_a_regular_file = EINVAL;
enum : uint32_t {
  emb_open_no_follow = 1,  // a symbolic link under the name is refused (ELOOP)
};

// A descriptor of the regular file (opened read-only, close-on-exec, in
// blocking mode), or -1 with errno set. The path is taken relative to the
// folder descriptor (AT_FDCWD: the working folder).
int emb__open_regular_file_at(int folder, const char *path, uint32_t options);
int emb__open_regular_file(const char *path, uint32_t options);

// Reads the whole open regular file into the stream (position 0); as
// emb__read_regular_file.
int emb__read_open_file(int fd, emb_stream *stream, bool terminate, uint64_t limit);

// Reads the whole regular file into the stream (position 0). With terminate,
// a NUL is stored after the bytes and counted in the size. Returns 0 on
// success, else an errno value: those of emb__open_regular_file, EFBIG for a
// file larger than `limit` bytes (refused before anything is allocated), EIO
// for a short read, ENOMEM when the stream could not grow; on failure the
// stream is left empty.
int emb__read_regular_file(const char *path, emb_stream *stream, bool terminate, uint64_t limit, uint32_t options);

// emb__read_regular_file with links followed and files of 2 GiB or more
// refused (EFBIG).
int emb__read_entire_file(const char *path, emb_stream *stream, bool terminate);

// Splits a file name at its last '.': stem before it, extension from it (with
// the dot). No '.' or only a leading one: the whole name is the stem and the
// extension is empty.
void emb__split_extension(const char *name, emb_str256 *stem, emb_str256 *extension);

// Turns any text into a legal file name: at most 250 bytes, control bytes, 127
// and < > : " / \ | ? * become '_', trailing spaces and dots are cut, "unnamed"
// for nothing left, and Windows device names (con, prn, aux, nul, com1-9,
// lpt1-9) get a leading '_'.
void emb__sanitize_file_name(const char *text, emb_str256 *result);

// Number of names in the list equal to the name ignoring ASCII case.
uint32_t emb__count_name_matches(const emb_vector<emb_str256> *names, const char *name);

// A file name not yet in the used list (compared ignoring case): "%s%s" (base,
// extension) when free and no hash is asked for, else "%s_%08x%s" with the
// hash, else "%s_%08x_%u%s" with a counter from 1. The base is shortened where
// a candidate would not fit 255 characters, so the suffixes are never cut off.
// The chosen name is appended to the used list and left in the result. False
// when the list could not grow (the result still holds the name).
bool emb__make_unique_file_name(const emb_str256 *base, const char *extension, uint32_t hash, bool with_hash,
                                emb_vector<emb_str256> *used, emb_str256 *result);
