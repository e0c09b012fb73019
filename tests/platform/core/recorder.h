/*
 * Turns the hook calls a component receives into text lines, so that tests can check their order
 * and number across several objects. Recorders given the same Journal append to one list in the
 * order the calls arrive. The test owns the journal and must keep it alive longer than the
 * recorders, because their destroy hooks still write to it.
 */
#pragma once
// A component that records every hook it receives into a shared journal.

#include "platform/core/log.h"
#include "platform/core/world.h"

#include <string>
#include <vector>

namespace cagebreak::test {

struct Journal {
    std::vector<std::string> lines;
    void Add(std::string s) { lines.push_back(std::move(s)); }
    int Count(const std::string& s) const {
        int n = 0;
        for (const auto& l : lines) {
            n += l == s ? 1 : 0;
        }
        return n;
    }
    // Index of the first line equal to s, or -1.
    int IndexOf(const std::string& s) const {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == s) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

class Recorder : public Component {
public:
    Recorder(Journal* journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void Awake() override { Log("awake"); }
    void Start() override { Log("start"); }
    void Update() override { Log("update"); }
    void LateUpdate() override { Log("late"); }
    void FixedUpdate() override { Log("fixed"); }
    void OnEnable() override { Log("enable"); }
    void OnDisable() override { Log("disable"); }
    void OnDestroy() override { Log("destroy"); }
    void OnApplicationPause(bool paused) override { Log(paused ? "pause" : "resume"); }

    // A recorder named "home" logs its destroy hook as "home:destroy", the form that Count and
    // IndexOf must be given exactly.
    void Log(const std::string& what) { journal_->Add(name_ + ":" + what); }

private:
    Journal* journal_;
    std::string name_;
};

} // namespace cagebreak::test
