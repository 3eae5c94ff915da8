/*
 * Runs a script line by line against one or more games in this process and turns the first line
 * that does not succeed into the exit status. RunStream lexes a line, looks its first word up in
 * the command table and hands the rest to that handler. Commands that take time go through
 * StepAll, which moves the in-process network and every instance by the same frame, while most
 * others act on the current instance alone. Conditions live in a table of their own, reached
 * through Evaluate. The constructor fills the tables; SwitchTo must have made an instance before a
 * handler runs.
 */
#include "core/automation/AutomationDriver.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/automation/ObjectPath.h"
#include "core/network/ChatService.h"
#include "core/network/NetworkService.h"
#include "core/prefs/SqlitePrefsStore.h"
#include "core/runtime/SceneManager.h"

namespace kx {

namespace {
// What one command may ask for: longer runs are typos or overflowed arithmetic, and an endless
// one would never report.
constexpr double kMaxWaitSeconds = 86400;  // a day of game time
// At 1/60 second a frame this is about 46 hours of game time.
constexpr double kMaxFrames = 1e7;
// Waits end on time to within this; a shorter remainder is no frame worth stepping.
constexpr double kTimeTolerance = 1e-6;
// Error messages quote long words and lines only in part.
constexpr size_t kQuotedWord = 40;
constexpr size_t kQuotedLine = 80;
constexpr size_t kMessageMax = 400;

/// `message` with every long word of the line in it cut short, and no longer than kMessageMax.
/// Built piece by piece: a message may quote a word of many megabytes.
std::string ShortMessage(const std::string& message, const std::vector<ScriptWord>& words) {
    // Copies the message in turns: the plain text up to the next long word, then that word
    // shortened. The loop ends once the result is over the limit, so the cost does not grow with
    // the rest of the message.
    std::string shown;
    size_t from = 0;
    while (from < message.size() && shown.size() <= kMessageMax) {
        // The first long word quoted from here on.
        size_t at = std::string::npos, length = 0;
        for (const ScriptWord& w : words) {
            // Words of up to 40 bytes would come out unchanged, so they need no search.
            if (w.text.size() <= kQuotedWord) continue;
            const size_t found = message.find(w.text, from);
            // The earliest match wins. A word that is not found gives npos, which is never less
            // than `at`, so it drops out here.
            if (found < at) at = found, length = w.text.size();
        }
        const size_t end = std::min(at, message.size());
        // Room for one byte more than the limit: the final ShortText then sees that the text was
        // too long and marks the cut. The loop condition keeps this room at 1 or more.
        shown.append(message, from, std::min(end - from, kMessageMax + 1 - shown.size()));
        if (at == std::string::npos) break;
        // 41 bytes are enough for ShortText to know the word is too long; it keeps 37 and adds the
        // dots, without copying the whole word.
        shown += ShortText(message.substr(at, kQuotedWord + 1), kQuotedWord);
        from = at + length;
    }
    return ShortText(shown, kMessageMax);
}
}  // namespace

// The negated forms of these tests would let NaN through; here it fails at once. RunStream asks
// this before the first frame.
bool ValidFrameDt(double dt) { return std::isfinite(dt) && dt >= kMinFrameDt && dt <= kMaxFrameDt; }

std::string ShortText(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    // The three dots count towards the limit: with a max of 40, a text of 41 bytes keeps its first
    // 37. Lengths are bytes, not characters.
    size_t cut = max > 3 ? max - 3 : 0;
    // Never inside a UTF-8 character: the message stays valid text.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

bool ParseFloat(const std::string& text, float& out) {
    double v = 0;
    // The range is checked before the cast, since converting a double that a float cannot hold is
    // undefined. `out` stays untouched on failure.
    if (!ParseNumber(text, v) || std::fabs(v) > FLT_MAX) return false;
    out = float(v);
    return true;
}

bool ParseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    const char* b = text.data();
    const char* e = b + text.size();
    // from_chars ignores the locale and takes no leading blank or plus sign. `p == e` refuses a
    // tail such as "12abc", though `out` already holds 12 by then, so callers must not use it
    // after false. "inf" and "nan" parse, and isfinite turns them away.
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e && std::isfinite(out);
}

bool ParseBool(const std::string& text, bool& out) {
    if (text == "true" || text == "on") return out = true, true;
    if (text == "false" || text == "off") return out = false, true;
    return false;
}

AutomationDriver::AutomationDriver(DriverOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)),
      out_(out),
      err_(err),
      hub_(std::make_shared<LoopbackHub>(net::ServerConfig{}, options_.seed)) {
    // A constructor has no status to return, so a bad address is kept in serverError_ and every
    // RunStream call refuses to start while it is set.
    if (!options_.server.empty()) {
        std::string host;
        uint16_t port = 0;
        if (kx::Status s = EnetNetwork::ParseAddress(options_.server, host, port); !s)
            serverError_ = "--server: " + s.error;
        else
            server_ = std::make_shared<EnetNetwork>(host, port, options_.seed);
    }
    RegisterCoreCommands();
    RegisterStateCommands(*this);
    RegisterFieldCommands(*this);
    RegisterUiCommands(*this);
    RegisterInputCommands(*this);
    RegisterChatCommands(*this);
}

AutomationDriver::~AutomationDriver() {
    // Later instances go first: they may be guests of earlier ones.
    while (!games_.empty()) games_.pop_back();
}

void AutomationDriver::AddCommand(std::string name, Handler handler) {
    // A later registration under the same name replaces the earlier one; the same holds for
    // checks, printers and dumpers.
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

GameObject* AutomationDriver::FindObject(const std::string& path, std::string& error) const {
    // Unlike the command handlers, a caller may come here before any script has made an instance.
    if (!current_) {
        error = "no instance is running";
        return nullptr;
    }
    return FindScriptObject(*current_, path, error);
}

AutomationDriver::Result AutomationDriver::SwitchTo(const std::string& name) {
    // A known name only changes which instance is current; nothing is booted again.
    if (Game* g = Instance(name)) {
        current_ = g;
        return Result::Ok();
    }
    // The name becomes a file name in the profile folder below, so path separators and dots are
    // refused, along with blanks.
    if (name.empty() || name.find_first_of("/\\. ") != std::string::npos)
        return Result::Error("instance names are plain words: '" + name + "'");
    GameOptions o;
    o.dataDir = options_.dataDir;
    // With seed 1 the first instance gets 1, the second 2.
    o.instanceName = name;
    // Instances differ in seed so they do not mirror each other, yet every run repeats.
    o.seed = options_.seed + games_.size();
    o.headless = true;
    o.modules = options_.modules;
    o.logEcho = options_.logEcho;
    if (!options_.logFile.empty()) o.logFile = options_.logFile;
    SqlitePrefsStore::OpenResult opened;
    if (!options_.profileDir.empty()) {
        const auto path = std::filesystem::path(options_.profileDir) / (name + ".db");
        // Opened before the game exists, so a profile that cannot be opened leaves no half-made
        // instance in the list.
        opened = SqlitePrefsStore::Open(path, {.busyTimeoutMs = options_.profileBusyTimeoutMs});
        if (!opened.store)
            return Result::Error("cannot open profile " + path.string() + ": " + opened.error);
        o.prefs = std::move(opened.store);
    }
    auto game = std::make_unique<Game>(std::move(o));
    // The list owns the game through a unique_ptr. When the vector grows only the pointers move,
    // so `raw` and current_ stay valid.
    Game* raw = game.get();
    // The rooms and the chat each take a connection of their own to the same server.
    const NetBinding binding = server_ ? EnetBinding(server_) : LoopbackBinding(hub_);
    // The bindings, the list entry and the error handler are all in place before Boot, so whatever
    // scene 0 does on starting already finds them.
    raw->Get<NetworkService>().UseBinding(binding);
    raw->Get<ChatService>().UseBinding(binding);
    games_.emplace_back(name, std::move(game));
    current_ = raw;
    // The profile's problems go where the driver's own messages go, and into the instance's
    // log, where a script can expect them.
    const std::string prefix = name == "main" ? "" : "[" + name + "] ";
    // The handler is kept by the game's preferences and outlives this call, hence the copies of
    // `raw` and `prefix`.
    const auto report = [this, raw, prefix](const std::string& message) {
        raw->Log(message);
        err_ << prefix << message << "\n";
    };
    raw->Prefs().SetErrorHandler(report);
    // A store can open and still bring an error or warnings; those are reported and the instance
    // runs on.
    if (!opened.error.empty()) report(opened.error);
    for (const std::string& warning : opened.warnings) report(warning);
    if (!raw->Boot()) return Result::Error("instance " + name + " could not boot scene 0");
    return Result::Ok();
}

float AutomationDriver::FrameLength() const {
    // The strictest instance sets the pace for all: with 1/60 asked and one game allowing at most
    // 0.01, every game steps 0.01.
    float dt = options_.frameDt;
    for (const auto& [n, g] : games_) dt = std::min(dt, g->Time().maximumDeltaTime);
    return dt;
}

void AutomationDriver::StepAll() { StepAll(FrameLength()); }

void AutomationDriver::StepAll(float dt) {
    // The network's clock moves with the games', so latency is in game time.
    hub_->Advance(dt);
    for (auto& [n, g] : games_) g->Tick(dt);
    if (server_) {
        // A real server runs on real time: game time may not run ahead of it.
        if (paceStart_ < 0) paceStart_ = server_->Clock();
        // The pace is measured from the first frame as a running total, so short delays do not add
        // up. With a start at 10, 0.06 s stepped and the clock at 10.05, the driver sleeps 0.01 s;
        // when it is behind it does not sleep, and later frames catch up.
        pacedSeconds_ += dt;
        const double ahead = paceStart_ + pacedSeconds_ - server_->Clock();
        if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    }
    if (options_.afterFrame && current_) options_.afterFrame(*current_);
}

bool AutomationDriver::Advance(double seconds, const std::function<bool()>& done) {
    double left = seconds;
    while (left > kTimeTolerance) {
        // Asked again for every frame, as a tick may have changed an instance's limit. With frames
        // of 0.02, a wait of 0.05 runs as 0.02, 0.02 and 0.01.
        const float frame = FrameLength();
        // A whole frame unless only part of one is left: float frame lengths (1/60) never add
        // up to a round number, so "nearly a frame" counts as one.
        const float dt = left >= frame - kTimeTolerance ? frame : float(left);
        StepAll(dt);
        left -= dt;
        // Tested only after a frame, so a wait of 0 seconds returns false without calling it;
        // `until` therefore evaluates once beforehand.
        if (done && done()) return true;
    }
    return false;
}

AutomationDriver::Result AutomationDriver::Evaluate(const Words& cond) {
    if (cond.empty()) return Result::Error("missing condition");
    auto it = checks_.find(cond[0].text);
    // An error rather than a failure, so `until` stops at a mistyped check instead of waiting its
    // time out.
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
        if (a.size() != 1 || !ParseNumber(a[0].text, s))
            return Result::Error("usage: wait SECONDS");
        if (s < 0 || s > kMaxWaitSeconds)
            return Result::Error(
                "wait takes 0..86400 seconds (at most a day of game time), found " + a[0].text);
        Advance(s);
        return Result::Ok();
    });
    AddCommand("frames", [this](const Words& a) {
        double n = 0;
        if (a.size() != 1 || !ParseNumber(a[0].text, n)) return Result::Error("usage: frames N");
        // The number is read as a double, so 1e3 means 1000 frames while 2.5 is refused. The bound
        // also makes the conversion to long exact.
        if (n < 0 || n > kMaxFrames || n != std::floor(n))
            return Result::Error("frames takes a whole number 0..10000000, found " + a[0].text);
        for (long i = 0, count = long(n); i < count; ++i) StepAll();
        return Result::Ok();
    });
    AddCommand("until", [this](const Words& a) {
        Words cond = a;
        double within = 30;
        // `until scene Menu within 5` leaves `scene Menu` as the condition and 5 as the limit. A
        // quoted "within" stays part of the condition.
        if (cond.size() >= 2 && cond[cond.size() - 2].text == "within" &&
            !cond[cond.size() - 2].quoted) {
            if (!ParseNumber(cond.back().text, within))
                return Result::Error("within needs a number of seconds");
            if (within < 0 || within > kMaxWaitSeconds)
                return Result::Error(
                    "within takes 0..86400 seconds (at most a day of game time), found " +
                    cond.back().text);
            cond.resize(cond.size() - 2);
        }
        Result r = Evaluate(cond);
        // Only a failed expectation is worth waiting for. The callback stores each new result in
        // `r`, so an error that turns up on the way ends the wait too and is what gets returned.
        if (r.status == kFailed)
            Advance(within, [&] { return (r = Evaluate(cond)).status != kFailed; });
        if (r.status == kFailed) r.message += " (after " + std::to_string(within) + " s)";
        return r;
    });
    AddCommand("expect", [this](const Words& a) { return Evaluate(a); });
    AddCommand("net", [this](const Words& a) {
        const char* usage = "usage: net latency MS [JITTER_MS] | net drop NAME";
        if (a.size() >= 2 && a.size() <= 3 && a[0].text == "latency") {
            double ms = 0, jitter = 0;
            if (!ParseNumber(a[1].text, ms) || (a.size() == 3 && !ParseNumber(a[2].text, jitter)))
                return Result::Error(usage);
            // Scripts give milliseconds, the network takes seconds: 50 becomes 0.05. Jitter is 0
            // when left out.
            const kx::Status s = server_ ? server_->SetLatency(ms / 1000, jitter / 1000)
                                         : hub_->SetLatency(ms / 1000, jitter / 1000);
            return s ? Result::Ok() : Result::Error("net latency: " + s.error);
        }
        if (a.size() == 2 && a[0].text == "drop") {
            if (!Instance(a[1].text)) return Result::Error("net drop: no instance " + a[1].text);
            const kx::Status s = server_ ? server_->Drop(a[1].text) : hub_->Drop(a[1].text);
            return s ? Result::Ok() : Result::Error("net drop: " + s.error);
        }
        return Result::Error(usage);
    });
    AddCommand("log", [this](const Words& a) {
        if (a.size() != 1 || a[0].text != "clear") return Result::Error("usage: log clear");
        Cur().Logs().Clear();
        // The hooks get the current instance only; other instances keep their logs and whatever
        // the hooks would forget.
        for (auto& fn : logClearHooks_) fn(Cur());
        return Result::Ok();
    });
    AddCommand("print", [this](const Words& a) {
        // With exactly two words here, a printer can count on receiving exactly one.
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
        // The last line is quoted as a hint; an empty log has no back() to read.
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
    // From the command on, so a line indented by a megabyte of blanks still shows it.
    const size_t start = std::min(line.source.find_first_not_of(" \t"), line.source.size());
    err_ << "line " << line.number << ": "
         << ShortText(line.source.substr(start, kQuotedLine + 1), kQuotedLine) << "\n  "
         << (r.status == kFailed ? "failed: " : "error: ") << ShortMessage(r.message, line.words)
         << "\n";
    // The status doubles as the exit status: 1 for a failed expectation, 2 for a script error.
    return r.status;
}

int AutomationDriver::RunText(const std::string& text, const std::string& label) {
    // The label appears only in messages about the whole script; a line's own error gives just its
    // number.
    std::istringstream in(text);
    return RunStream(in, label);
}

int AutomationDriver::RunStream(std::istream& in, const std::string& label) {
    if (!serverError_.empty()) {
        err_ << serverError_ << "\n";
        return kScriptError;
    }
    if (!ValidFrameDt(options_.frameDt)) {
        err_ << label << ": the frame length must be 0.0001..1 seconds, found " << options_.frameDt
             << "\n";
        return kScriptError;
    }
    // Every script starts in an instance named main.
    if (!current_) {
        // Reached only while no instance is current, so a second script on the same driver goes on
        // in the instance the last one left.
        const Result r = SwitchTo("main");
        if (r.status != kOk) {
            err_ << label << ": " << r.message << "\n";
            return kScriptError;
        }
    }
    // One line at a time: a script of any length needs only the memory of its longest line.
    std::string raw;
    ScriptLine line;
    int number = 0;
    while (std::getline(in, raw)) {
        // Checked before the increment below, which would otherwise overflow.
        if (number == INT_MAX) {
            err_ << label << ": more than " << INT_MAX << " lines\n";
            return kScriptError;
        }
        std::string error;
        if (!LexLine(std::move(raw), ++number, line, error))
            return Report(line, Result::Error(error));
        if (line.words.empty()) continue;
        const ScriptWord& cmd = line.words[0];
        auto it = commands_.find(cmd.text);
        Result r;
        // Quoting marks a word as text, so a quoted command name is unknown even if the table has
        // it.
        if (cmd.quoted || it == commands_.end()) {
            r = Result::Error("unknown command '" + cmd.text + "'");
        } else {
            // The arguments move out of the line rather than being copied; the line keeps its
            // source for messages.
            Words args(std::make_move_iterator(line.words.begin() + 1),
                       std::make_move_iterator(line.words.end()));
            line.words.resize(1);
            r = it->second(args);
            // Handed back after the call because Report looks for the line's long words in the
            // message to shorten them. The handler saw them as const, so they are still whole.
            for (ScriptWord& w : args) line.words.push_back(std::move(w));
        }
        if (r.status != kOk) return Report(line, r);
    }
    // getline stops the same way at the end and on a read error; without this test a half-read
    // script would count as passed.
    if (in.bad()) {
        err_ << label << ": the script could not be read to its end (after line " << number
             << ")\n";
        return kScriptError;
    }
    return kOk;
}

int AutomationDriver::RunFile(const std::string& path) {
    if (path.empty()) {
        err_ << "the script path is empty\n";
        return kScriptError;
    }
    std::error_code ec;
    // On some platforms a folder opens as a stream and fails only on reading. The error_code form
    // does not throw, and a missing path falls through to the open below.
    if (std::filesystem::is_directory(path, ec)) {
        err_ << path << ": is a folder, not a script\n";
        return kScriptError;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err_ << path << ": cannot read the script\n";
        return kScriptError;
    }
    return RunStream(in, path);
}

}  // namespace kx
