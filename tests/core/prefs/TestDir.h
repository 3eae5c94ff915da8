/*
 * Gives each test an empty directory named by process id, suite and test, so test processes
 * running side by side never share files. The constructor clears and creates it and the destructor
 * removes it, so paths taken from it are good only while the object lives.
 */
#pragma once
// A fresh folder per test under the system temp folder, and small file helpers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kx::test {

class TestDir {
public:
    TestDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "x";
        // Parameterized tests have slashes in their names, which would add directory levels:
        // "All/Suite.Case/0" becomes "All_Suite.Case_0", keeping the process folder the direct
        // parent.
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("kx_prefs_test_" + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestDir() {
        // The error_code overloads don't throw; an exception leaving a destructor would end the
        // whole test run.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        std::filesystem::remove(path_.parent_path(), ec);  // only once it is empty
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// "prefix" followed by the number, for keys and values made in loops.
inline std::string Numbered(const char* prefix, long long n) {
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

}  // namespace kx::test
