// The registry of class registrations as this system keeps it: a folder tree under one root, one
// folder per key and one file per value. A key is written with backslashes between its names
// ("CLSID\{...}\InprocServer32"); the unnamed (default) value of a key is the file "(Default)".
//
// The root is $VEKFTP_REGISTRY, or else $XDG_CONFIG_HOME/vekftp/registry, or else
// ~/.config/vekftp/registry. Header-only, so the library writes and a host reads the same tree.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace vekftp {

class TRegistry {
public:
    static constexpr const char* DefaultValueName = "(Default)";

    // The root folder; empty when no environment names one.
    static std::filesystem::path RootPath()
    {
        if (const char* r = std::getenv("VEKFTP_REGISTRY"); r != nullptr && *r != '\0')
            return std::filesystem::path(r);
        if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
            return std::filesystem::path(x) / "vekftp" / "registry";
        if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0')
            return std::filesystem::path(h) / ".config" / "vekftp" / "registry";
        return {};
    }

    explicit TRegistry(std::filesystem::path root = RootPath()) : root_(std::move(root)) {}

    const std::filesystem::path& Root() const { return root_; }

    // The folder of a key; nullopt when the key or root is not a plain name sequence.
    std::optional<std::filesystem::path> KeyPath(const std::string& key) const
    {
        if (root_.empty())
            return std::nullopt;
        std::filesystem::path p = root_;
        std::string name;
        std::istringstream parts(key);
        bool any = false;
        while (std::getline(parts, name, '\\')) {
            if (!IsPlainName(name))
                return std::nullopt;
            p /= name;
            any = true;
        }
        if (!any)
            return std::nullopt;
        return p;
    }

    // Creates the key and its parents as needed and stores the value. False on any failure.
    bool WriteValue(const std::string& key, const std::string& name, const std::string& data) const
    {
        const auto file = ValuePath(key, name);
        if (!file)
            return false;
        std::error_code ec;
        std::filesystem::create_directories(file->parent_path(), ec);
        if (ec)
            return false;
        // Written beside and renamed over, so a reader never sees half a value.
        auto temp = *file;
        temp += ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out)
                return false;
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            if (!out.flush())
                return false;
        }
        std::filesystem::rename(temp, *file, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            return false;
        }
        return true;
    }

    std::optional<std::string> ReadValue(const std::string& key, const std::string& name) const
    {
        const auto file = ValuePath(key, name);
        if (!file)
            return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(*file, ec))
            return std::nullopt;
        std::ifstream in(*file, std::ios::binary);
        if (!in)
            return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool KeyExists(const std::string& key) const
    {
        const auto p = KeyPath(key);
        std::error_code ec;
        return p && std::filesystem::is_directory(std::filesystem::symlink_status(*p, ec));
    }

    // Deletes a key with its values. Like the system registry, a key that still has subkeys is
    // not deleted. False when the key is still there afterwards.
    bool DeleteKey(const std::string& key) const
    {
        const auto p = KeyPath(key);
        if (!p)
            return false;
        std::error_code ec;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(*p, ec)))
            return true;
        std::vector<std::filesystem::path> values;
        std::filesystem::directory_iterator it(*p, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (std::filesystem::is_directory(it->symlink_status(ec)))
                return false;
            values.push_back(it->path());
        }
        if (ec)
            return false;
        for (const auto& v : values)
            std::filesystem::remove(v, ec);
        std::filesystem::remove(*p, ec);
        return !ec;
    }

private:
    static bool IsPlainName(const std::string& name)
    {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\0') == std::string::npos;
    }

    std::optional<std::filesystem::path> ValuePath(const std::string& key, const std::string& name) const
    {
        const std::string file = name.empty() ? DefaultValueName : name;
        if (!IsPlainName(file) || (file.size() > 4 && file.compare(file.size() - 4, 4, ".new") == 0))
            return std::nullopt;
        auto p = KeyPath(key);
        if (!p)
            return std::nullopt;
        return *p / file;
    }

    std::filesystem::path root_;
};

} // namespace vekftp
