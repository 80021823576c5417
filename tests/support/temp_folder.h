/*
 * Relative paths used during a test land in this folder, because the constructor makes it the
 * current directory of the whole process and the destructor restores the previous one.
 */
#pragma once
// A fresh current directory per test, holding PulsewickAssets/maps and scores.
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        previous_ = std::filesystem::current_path();
        root_ = std::filesystem::temp_directory_path() / ("pw-screens-" + name);
        // Clears what an earlier run under the same name left behind.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "PulsewickAssets" / "maps");
        std::filesystem::current_path(root_);
    }
    ~TempFolder() {
        // Leave first: Windows does not remove a process's current directory. The error_code
        // overload then keeps a failed removal from throwing out of the destructor.
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static void Write(const std::string& relativePath, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(relativePath).parent_path());
        std::ofstream(relativePath, std::ios::binary) << text;
    }
    static std::string Read(const std::string& relativePath) {
        std::ifstream in(relativePath, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path previous_, root_;
};
