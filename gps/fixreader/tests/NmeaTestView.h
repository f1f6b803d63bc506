#pragma once
// A view that records what the decoder shows, as the dialog would hold it.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "NmeaDecode.h"

class RecordingView : public INmeaView {
public:
    void ListClear() override {
        std::lock_guard lock(mutex);
        list.clear();
        ++clears;
    }
    void ListAdd(const WCHAR* text) override {
        std::lock_guard lock(mutex);
        list.push_back(text);
    }
    void ListSetRedraw(BOOL on) override {
        std::lock_guard lock(mutex);
        redraw = on;
    }
    void SetItemText(int id, const WCHAR* text) override {
        std::lock_guard lock(mutex);
        items[id] = text;
    }
    void Beep() override {
        std::lock_guard lock(mutex);
        ++beeps;
    }
    void UpdateView() override {
        std::lock_guard lock(mutex);
        ++updates;
    }
    std::u16string item(int id) {
        std::lock_guard lock(mutex);
        auto it = items.find(id);
        return it == items.end() ? std::u16string(u"<unset>") : it->second;
    }

    std::mutex mutex;
    std::vector<std::u16string> list;
    std::map<int, std::u16string> items;
    int clears = 0;
    int beeps = 0;
    int updates = 0;
    BOOL redraw = TRUE;
};

// A sentence with its checksum, as a receiver sends it (without CR LF).
std::string WithChecksum(const std::string& body);
// Feeds the bytes of each sentence and CR LF into the decoder's framing.
void FeedLines(CNmeaDecoder& decoder, const std::vector<std::string>& sentences);
