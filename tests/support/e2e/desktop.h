// The desktop of an end-to-end server as tests see it through the control channel: its window
// list, its frames with their client areas in X coordinates, and screenshots to probe pixels.
#pragma once

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/tiv_server.h"

namespace e2e {

// A rectangle in X coordinates: origin at the top left, y downwards.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool Contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

// A screenshot of the whole screen, top row first; pixels are 0xRRGGBB.
class Screenshot {
public:
    bool Load(const std::string &path) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
            png_image_free(&image);
            return false;
        }
        width_ = static_cast<int>(image.width);
        height_ = static_cast<int>(image.height);
        pixels_.resize(size_t(width_) * size_t(height_));
        for (size_t i = 0; i < pixels_.size(); i++)
            pixels_[i] = uint32_t(bytes[3 * i]) << 16 | uint32_t(bytes[3 * i + 1]) << 8 |
                         uint32_t(bytes[3 * i + 2]);
        return true;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    // The pixel at X coordinates (x, y); 0xFFFFFFFF off the screen.
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
        return pixels_[size_t(y) * size_t(width_) + size_t(x)];
    }
    // How many pixels of the box hold the colour.
    int Count(const Box &b, uint32_t rgb) const {
        return Count(b, [rgb](uint32_t p) { return p == rgb; });
    }
    int Count(const Box &b, const std::function<bool(uint32_t)> &test) const {
        int n = 0;
        for (int y = b.y; y < b.y + b.height; y++)
            for (int x = b.x; x < b.x + b.width; x++)
                if (At(x, y) != 0xFFFFFFFFu && test(At(x, y))) n++;
        return n;
    }
    // The distinct colours of the box.
    std::set<uint32_t> Colours(const Box &b) const {
        std::set<uint32_t> all;
        for (int y = b.y; y < b.y + b.height; y++)
            for (int x = b.x; x < b.x + b.width; x++)
                if (At(x, y) != 0xFFFFFFFFu) all.insert(At(x, y));
        return all;
    }
    bool operator==(const Screenshot &o) const {
        return width_ == o.width_ && height_ == o.height_ && pixels_ == o.pixels_;
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// One window of the desktop's list; its rectangle in the desktop's coordinates (origin at the
// bottom left, y upwards).
struct DesktopWindow {
    unsigned hwnd = 0, parent = 0;
    int depth = 0;
    std::string cls, title, state;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool Has(const std::string &flag) const {
        std::stringstream words(state);
        std::string w;
        while (std::getline(words, w, ','))
            if (w == flag) return true;
        return false;
    }
};

inline std::vector<DesktopWindow> ParseWindowList(const std::string &text) {
    static const std::regex line("hwnd=(0x[0-9A-Fa-f]+) parent=(0x[0-9A-Fa-f]+) depth=(\\d+) "
                                 "z=\\d+ class=(\\S+) id=\\S+ title=\"((?:[^\"\\\\]|\\\\.)*)\" "
                                 "rect=(-?\\d+),(-?\\d+),(\\d+),(\\d+) state=(\\S+)");
    std::vector<DesktopWindow> all;
    std::istringstream lines(text);
    std::string l;
    while (std::getline(lines, l)) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        DesktopWindow w;
        w.hwnd = static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
        w.parent = static_cast<unsigned>(std::stoul(m[2], nullptr, 16));
        w.depth = std::stoi(m[3]);
        w.cls = m[4];
        w.title = m[5];
        w.x = std::stoi(m[6]);
        w.y = std::stoi(m[7]);
        w.cx = std::stoi(m[8]);
        w.cy = std::stoi(m[9]);
        w.state = m[10];
        all.push_back(w);
    }
    return all;
}

// A frame of an X client: the frame window and the client window inside it.
struct ClientFrame {
    DesktopWindow frame, client;
    std::string Handle() const {
        std::ostringstream s;
        s << "0x" << std::hex << frame.hwnd;
        return s.str();
    }
};

class Desktop {
public:
    explicit Desktop(TivServer &server) : server_(server) {}

    std::vector<DesktopWindow> Windows() { return ParseWindowList(server_.Control("list")); }

    // The visible frames that hold a client window of the server.
    std::vector<ClientFrame> Frames() {
        std::vector<DesktopWindow> all = Windows();
        std::vector<ClientFrame> frames;
        for (const DesktopWindow &w : all) {
            if (w.cls != "hvClientWindow") continue;
            for (const DesktopWindow &f : all)
                if (f.hwnd == w.parent && f.depth == 0) frames.push_back({f, w});
        }
        return frames;
    }
    // The frame with this handle, if it is still there.
    bool Find(unsigned hwnd, ClientFrame *found) {
        for (const ClientFrame &f : Frames())
            if (f.frame.hwnd == hwnd) {
                *found = f;
                return true;
            }
        return false;
    }
    // Waits for a shown frame that is not among those known before.
    bool WaitForNewFrame(const std::vector<ClientFrame> &before, ClientFrame *found,
                         int timeoutMs = 60000) {
        return WaitFor(
            [&] {
                for (const ClientFrame &f : Frames()) {
                    bool old = std::any_of(before.begin(), before.end(), [&](const ClientFrame &b) {
                        return b.frame.hwnd == f.frame.hwnd;
                    });
                    if (!old && f.frame.Has("visible") && f.client.cx > 0) {
                        *found = f;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

    bool Idle(int timeoutMs = 30000) {
        return server_.Control("wait-idle " + std::to_string(timeoutMs)).rfind("ok", 0) == 0;
    }

    // A screenshot once the desktop is idle (with the pointer drawn if asked).
    Screenshot Shot(bool withPointer = false) {
        Idle();
        std::string path = server_.Path("shot-" + std::to_string(shots_++) + ".png");
        Screenshot s;
        if (server_.Control("screenshot " + path + (withPointer ? " pointer" : "")).find("ok") !=
            std::string::npos)
            s.Load(path);
        if (!s.empty()) height_ = s.height();
        return s;
    }
    // Waits until a screenshot passes the test; the last one taken.
    Screenshot WaitForShot(const std::function<bool(const Screenshot &)> &test,
                           int timeoutMs = 60000) {
        Screenshot last;
        WaitFor(
            [&] {
                last = Shot();
                return !last.empty() && test(last);
            },
            timeoutMs);
        return last;
    }

    int ScreenHeight() {
        if (height_ == 0) Shot();
        return height_;
    }
    // A rectangle of the desktop's list in X coordinates.
    Box ToX(const DesktopWindow &w) { return {w.x, ScreenHeight() - (w.y + w.cy), w.cx, w.cy}; }
    // A point in X coordinates as the control channel's desktop coordinates.
    std::string DesktopPoint(int x, int y) {
        return std::to_string(x) + " " + std::to_string(ScreenHeight() - 1 - y);
    }

private:
    TivServer &server_;
    int height_ = 0;
    int shots_ = 0;
};

} // namespace e2e
