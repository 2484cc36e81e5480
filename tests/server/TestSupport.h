/*
 * Test helpers for server tests. A TempDir makes a scratch folder, owner-only by mkdtemp's rule,
 * and deletes it with all its contents when it is destroyed. writeFile and readFile move whole
 * files in binary mode. fingerprint maps each regular file under a folder to the MD5 of its bytes,
 * so two snapshots of the same tree can be compared directly.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Catalogue.h"

namespace testsupport {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "tamvik-srv-XXXXXX").string();
        // mkdtemp replaces the trailing six X characters inside the buffer itself and creates the
        // folder, so the template must be a writable string and not a temporary.
        path_ = mkdtemp(templ.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // With no name it gives the folder itself; otherwise it gives a path inside it, such as
    // str("catalogue.db").
    std::string str(const std::string& name = {}) const { return name.empty() ? path_.string() : (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    // Missing parent folders are created first, so a target like download/tamviksetup.exe needs no
    // setup.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file below a folder with the MD5 of its content.
inline std::map<std::string, std::string> fingerprint(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    // The walk order does not matter, because std::map keeps its keys sorted by path.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        // -shm is SQLite's shared index of the write-ahead log, touched by every reader.
        if (e.is_regular_file() && e.path().extension() != ".db-shm")
            out[e.path().string()] = tamvik::server::md5Hex(readFile(e.path()));
    return out;
}

} // namespace testsupport
