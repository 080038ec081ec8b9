// Reading the small files Talm keeps (preferences, bindings, tunings, window
// places) without trusting what sits at the path: only a regular file (a
// symbolic link is followed) of at most a set size is read, and a FIFO or a
// device never blocks or floods the reader. JSON text is checked for its
// nesting depth before the parser, which recurses per level, sees it.
//
//   const FileText file = read_bounded_file(path);
//   if (file.missing) ...; else if (file.fault) ...; else use(file.text);
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talm {

// Larger than any file Talm writes, by far.
inline constexpr std::size_t MAX_SETTINGS_FILE_BYTES = std::size_t{1} << 20;
// Talm's own files nest four levels at most.
inline constexpr int MAX_JSON_DEPTH = 64;

// Why a file that is there was not used.
enum class FileFault {
  not_regular,  // a FIFO, a device, a folder, a socket
  too_large,
  unreadable,  // no permission, an I/O error
  too_deep,    // JSON nested deeper than MAX_JSON_DEPTH
  not_json,
};

struct FileText {
  std::string text;
  bool missing = false;              // nothing at the path (or a dangling link)
  std::optional<FileFault> fault{};  // set when something is there but was not read
  bool usable() const { return !missing && !fault; }
};

// The whole file, when it is a regular file of at most `max_bytes`. Never
// blocks: the file is opened non-blocking and its type checked before a read.
FileText read_bounded_file(const std::filesystem::path& path,
                           std::size_t max_bytes = MAX_SETTINGS_FILE_BYTES);

// The deepest nesting of JSON arrays and objects in `text`; brackets inside
// strings do not count. Counting stops once `limit` is exceeded (limit + 1).
int json_nesting_depth(std::string_view text, int limit = MAX_JSON_DEPTH);

// The file a write to `path` must replace: the final target of a chain of
// symbolic links (so that the link survives the write), else `path` itself.
std::filesystem::path write_target(const std::filesystem::path& path);

// A short English description of the fault, for the log.
std::string_view file_fault_name(FileFault fault);

}  // namespace talm
