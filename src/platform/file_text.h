#pragma once
// Whole-file reads and writes by UTF-8 names (opened through the platform
// seam), and the one JSON value a beatmap or score file begins with. None throws.
#include <cstddef>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace FileText {

// The whole file into `text` (replacing what it held; its capacity is reused).
// False when the file cannot be opened or read, is larger than `maxBytes`, or
// memory runs out; `text` is then unspecified.
bool Read(const std::string& path, std::string& text,
          size_t maxBytes = std::numeric_limits<size_t>::max());

// Writes `text` as a new file in text mode (CR LF line ends on Windows), down to
// the disk itself. False when it cannot be opened or written whole; a partly
// written file is removed.
bool WriteText(const std::string& path, const std::string& text);

// One JSON value from the start of `text`; what follows it is not looked at.
// False when that value is not well-formed JSON or memory runs out.
bool ParseLeadingJson(const std::string& text, nlohmann::json& root);

}  // namespace FileText
