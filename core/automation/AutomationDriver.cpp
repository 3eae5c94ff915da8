#include "core/automation/AutomationDriver.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/prefs/SqlitePrefsStore.h"
#include "core/runtime/SceneManager.h"

namespace kx {

bool ParseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && std::isfinite(out);
}

bool ParseBool(const std::string& text, bool& out) {
    if (text == "true" || text == "on") return out = true, true;
    if (text == "false" || text == "off") return out = false, true;
    return false;
}

AutomationDriver::AutomationDriver(DriverOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {
    RegisterCoreCommands();
    RegisterStateCommands(*this);
    RegisterUiCommands(*this);
    RegisterInputCommands(*this);
}

AutomationDriver::~AutomationDriver() {
    // Later instances go first: they may be guests of earlier ones.
    while (!games_.empty()) games_.pop_back();
}

void AutomationDriver::AddCommand(std::string name, Handler handler) {
    commands_[std::move(name)] = std::move(handler);
}

void AutomationDriver::AddCheck(std::string name, Handler handler) {
    checks_[std::move(name)] = std::move(handler);
}

Game* AutomationDriver::Instance(const std::string& name) const {
    for (const auto& [n, g] : games_)
        if (n == name) return g.get();
    return nullptr;
}

GameObject* AutomationDriver::FindObject(const std::string& nameOrPath) const {
    return current_ ? current_->FindObject(nameOrPath, true) : nullptr;
}

AutomationDriver::Result AutomationDriver::SwitchTo(const std::string& name) {
    if (Game* g = Instance(name)) {
        current_ = g;
        return Result::Ok();
    }
    if (name.empty() || name.find_first_of("/\\. ") != std::string::npos)
        return Result::Error("instance names are plain words: '" + name + "'");
    GameOptions o;
    o.dataDir = options_.dataDir;
    o.instanceName = name;
    // Instances differ in seed so they do not mirror each other, yet every run repeats.
    o.seed = options_.seed + games_.size();
    o.headless = true;
    o.modules = options_.modules;
    o.logEcho = options_.logEcho;
    if (!options_.logFile.empty()) o.logFile = options_.logFile;
    if (!options_.profileDir.empty()) {
        const auto path = std::filesystem::path(options_.profileDir) / (name + ".db");
        auto opened = SqlitePrefsStore::Open(path);
        if (!opened.store)
            return Result::Error("cannot open profile " + path.string() + ": " + opened.error);
        if (!opened.error.empty()) err_ << opened.error << "\n";
        o.prefs = std::move(opened.store);
    }
    auto game = std::make_unique<Game>(std::move(o));
    Game* raw = game.get();
    games_.emplace_back(name, std::move(game));
    current_ = raw;
    if (!raw->Boot()) return Result::Error("instance " + name + " could not boot scene 0");
    return Result::Ok();
}

void AutomationDriver::StepAll() {
    for (auto& [n, g] : games_) g->Tick(options_.frameDt);
    if (options_.afterFrame && current_) options_.afterFrame(*current_);
}

AutomationDriver::Result AutomationDriver::Evaluate(const Words& cond) {
    if (cond.empty()) return Result::Error("missing condition");
    auto it = checks_.find(cond[0].text);
    if (it == checks_.end()) return Result::Error("unknown check '" + cond[0].text + "'");
    return it->second(Words(cond.begin() + 1, cond.end()));
}

void AutomationDriver::RegisterCoreCommands() {
    AddCommand("game", [this](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: game NAME");
        return SwitchTo(a[0].text);
    });
    AddCommand("wait", [this](const Words& a) {
        double s = 0;
        if (a.size() != 1 || !ParseNumber(a[0].text, s) || s < 0)
            return Result::Error("usage: wait SECONDS");
        const long frames = std::lround(s / options_.frameDt);
        for (long i = 0; i < frames; ++i) StepAll();
        return Result::Ok();
    });
    AddCommand("frames", [this](const Words& a) {
        double n = 0;
        if (a.size() != 1 || !ParseNumber(a[0].text, n) || n < 0 || n != std::floor(n))
            return Result::Error("usage: frames N");
        for (long i = 0; i < long(n); ++i) StepAll();
        return Result::Ok();
    });
    AddCommand("until", [this](const Words& a) {
        Words cond = a;
        double within = 30;
        if (cond.size() >= 2 && cond[cond.size() - 2].text == "within" &&
            !cond[cond.size() - 2].quoted) {
            if (!ParseNumber(cond.back().text, within) || within < 0)
                return Result::Error("within needs a number of seconds");
            cond.resize(cond.size() - 2);
        }
        Result r = Evaluate(cond);
        const long limit = std::lround(within / options_.frameDt);
        for (long i = 0; r.status == kFailed && i < limit; ++i) {
            StepAll();
            r = Evaluate(cond);
        }
        if (r.status == kFailed) r.message += " (after " + std::to_string(within) + " s)";
        return r;
    });
    AddCommand("expect", [this](const Words& a) { return Evaluate(a); });
    AddCommand("net", [](const Words& a) {
        if (a.empty() || (a[0].text != "latency" && a[0].text != "drop"))
            return Result::Error("usage: net latency MS [JITTER_MS] | net drop NAME");
        return Result::Error(
            "net: this build has no network layer yet; game instances run offline");
    });
    AddCommand("log", [this](const Words& a) {
        if (a.size() != 1 || a[0].text != "clear") return Result::Error("usage: log clear");
        Cur().Logs().Clear();
        for (auto& fn : logClearHooks_) fn(Cur());
        return Result::Ok();
    });
    AddCommand("print", [this](const Words& a) {
        if (a.size() != 2)
            return Result::Error("usage: print text OBJECT | print field CLASS.FIELD");
        auto it = printers_.find(a[0].text);
        if (it == printers_.end()) return Result::Error("print: unknown kind '" + a[0].text + "'");
        return it->second(Words(a.begin() + 1, a.end()));
    });
    AddCommand("dump", [this](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: dump ui|prefs|log");
        auto it = dumpers_.find(a[0].text);
        if (it == dumpers_.end()) return Result::Error("dump: unknown kind '" + a[0].text + "'");
        return it->second(Words());
    });
    AddDumper("log", [this](const Words&) {
        for (const auto& l : Cur().Logs().Lines()) out_ << l << "\n";
        return Result::Ok();
    });
    AddDumper("prefs", [this](const Words&) {
        for (const auto& e : Cur().Prefs().Dump())
            out_ << e.key << " (" << e.type << ") = " << e.value << "\n";
        return Result::Ok();
    });
    AddCheck("scene", [this](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: scene NAME");
        Scene* s = Cur().Scenes().ActiveScene();
        const std::string name = s ? s->Name() : "(none)";
        if (name == a[0].text) return Result::Ok();
        return Result::Fail("active scene is '" + name + "'");
    });
    AddCheck("log", [this](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: log \"LINE\"");
        if (Cur().Logs().Contains(a[0].text)) return Result::Ok();
        const auto& lines = Cur().Logs().Lines();
        return Result::Fail("no such log line; last: " +
                            (lines.empty() ? "(none)" : "\"" + lines.back() + "\""));
    });
    AddCheck("nolog", [this](const Words& a) {
        if (a.size() != 1) return Result::Error("usage: nolog \"LINE\"");
        if (!Cur().Logs().Contains(a[0].text)) return Result::Ok();
        return Result::Fail("the line was written");
    });
}

void AutomationDriver::AddPrinter(std::string kind, Handler h) {
    printers_[std::move(kind)] = std::move(h);
}
void AutomationDriver::AddDumper(std::string kind, Handler h) {
    dumpers_[std::move(kind)] = std::move(h);
}
void AutomationDriver::OnLogClear(std::function<void(Game&)> fn) {
    logClearHooks_.push_back(std::move(fn));
}

int AutomationDriver::Report(const ScriptLine& line, const Result& r) {
    err_ << "line " << line.number << ": " << line.source << "\n  "
         << (r.status == kFailed ? "failed: " : "error: ") << r.message << "\n";
    return r.status;
}

int AutomationDriver::RunText(const std::string& text, const std::string& label) {
    std::vector<ScriptLine> lines;
    std::string error;
    if (!LexScript(text, lines, error)) {
        err_ << label << ": " << error << "\n";
        return kScriptError;
    }
    // Every script starts in an instance named main.
    if (!current_) {
        const Result r = SwitchTo("main");
        if (r.status != kOk) {
            err_ << label << ": " << r.message << "\n";
            return kScriptError;
        }
    }
    for (const ScriptLine& line : lines) {
        const std::string& cmd = line.words[0].text;
        auto it = commands_.find(cmd);
        Result r;
        if (line.words[0].quoted || it == commands_.end())
            r = Result::Error("unknown command '" + cmd + "'");
        else
            r = it->second(Words(line.words.begin() + 1, line.words.end()));
        if (r.status != kOk) return Report(line, r);
    }
    return kOk;
}

int AutomationDriver::RunFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err_ << path << ": cannot read the script\n";
        return kScriptError;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return RunText(ss.str(), path);
}

}  // namespace kx
