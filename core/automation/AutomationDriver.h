#pragma once
// The headless automation driver: runs a .kxs script against one or more game instances.
// Exit status: 0 ran to the end, 1 an expectation failed, 2 a script error.
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/automation/ScriptLexer.h"
#include "core/network/EnetNetwork.h"
#include "core/network/LoopbackHub.h"
#include "core/runtime/Game.h"

namespace kx {

/// The frame lengths the driver runs (seconds): a shorter frame stops game time in float
/// round-off, a longer one is no frame a player's machine would run.
inline constexpr float kMinFrameDt = 1e-4f;
inline constexpr float kMaxFrameDt = 1.0f;
/// Whether `dt` is a frame length the driver runs: finite and in kMinFrameDt..kMaxFrameDt.
bool ValidFrameDt(double dt);

struct DriverOptions {
    std::string dataDir = "data";
    std::string profileDir;  ///< empty: every instance has an in-memory profile
    /// How long a profile waits for another process's lock before a write fails, in ms.
    int profileBusyTimeoutMs = 5000;
    uint64_t seed = 1;
    float frameDt = 1.0f / 60.0f;  ///< kMinFrameDt..kMaxFrameDt; a script refuses to run otherwise
    /// HOST:PORT of a kxdrive-server; empty: in-process loopback. With a server, frames keep
    /// pace with the machine's clock, since the server does not wait for game time.
    std::string server;
    bool logEcho = false;
    std::string logFile;
    /// The game's modules, registered in every instance.
    std::vector<std::function<void(TypeRegistry&)>> modules;
    /// Called after every frame all instances advanced, with the current one (a window draws it).
    std::function<void(Game&)> afterFrame;
};

class AutomationDriver {
public:
    enum Status { kOk = 0, kFailed = 1, kScriptError = 2 };

    AutomationDriver(DriverOptions options, std::ostream& out, std::ostream& err);
    ~AutomationDriver();

    /// Run a script, reading, lexing and running it one line at a time.
    int RunFile(const std::string& path);
    int RunText(const std::string& text, const std::string& label);
    int RunStream(std::istream& in, const std::string& label);

    /// The instance commands act on (for tests).
    Game* Current() const { return current_; }
    Game* Instance(const std::string& name) const;

    /// Outcome of one command.
    struct Result {
        Status status = kOk;
        std::string message;  ///< what was found instead, or what is wrong with the line
        static Result Ok() { return {}; }
        static Result Fail(std::string m) { return {kFailed, std::move(m)}; }
        static Result Error(std::string m) { return {kScriptError, std::move(m)}; }
    };
    using Words = std::vector<ScriptWord>;
    using Handler = std::function<Result(const Words& args)>;

    /// Every command and every check form register here, so new ones join without touching the
    /// dispatcher.
    void AddCommand(std::string name, Handler handler);
    void AddCheck(std::string name, Handler handler);
    /// `print KIND ...` and `dump KIND`.
    void AddPrinter(std::string kind, Handler handler);
    void AddDumper(std::string kind, Handler handler);
    /// Things a `log clear` forgets besides the log lines (played clips).
    void OnLogClear(std::function<void(Game&)> fn);

    // Shared by the command groups.
    Game& Cur() { return *current_; }
    std::ostream& Out() { return out_; }
    Result SwitchTo(const std::string& name);
    /// Advance every instance one frame of FrameLength().
    void StepAll();
    /// Advance every instance by `seconds` of game time in frames of FrameLength(), the last one
    /// shortened so the time comes out exact. Stops early when `done` holds after a frame and
    /// says whether it did.
    bool Advance(double seconds, const std::function<bool()>& done = {});
    /// One driver frame: --frame-dt, but no longer than the longest frame an instance simulates
    /// (GameTime::maximumDeltaTime), so game time keeps pace with the frames stepped.
    float FrameLength() const;
    Result Evaluate(const Words& condition);
    /// The object `path` names in the current instance (a name, a path or "view:ID", see
    /// ObjectPath.h), inactive ones included; null with `error` saying why.
    GameObject* FindObject(const std::string& path, std::string& error) const;
    float FrameDt() const { return options_.frameDt; }
    /// The in-process network every instance connects through (without --server).
    LoopbackHub& Network() { return *hub_; }

private:
    void RegisterCoreCommands();
    void StepAll(float dt);
    int Report(const ScriptLine& line, const Result& r);

    DriverOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    // Made before the instances and kept after them: their connections end first.
    std::shared_ptr<LoopbackHub> hub_;
    std::shared_ptr<EnetNetwork> server_;  // with --server: instead of the hub
    std::string serverError_;
    double pacedSeconds_ = 0;  // game time stepped since the first frame, with a server
    double paceStart_ = -1;
    std::vector<std::pair<std::string, std::unique_ptr<Game>>> games_;
    Game* current_ = nullptr;
    std::map<std::string, Handler> commands_;
    std::map<std::string, Handler> checks_;
    std::map<std::string, Handler> printers_;
    std::map<std::string, Handler> dumpers_;
    std::vector<std::function<void(Game&)>> logClearHooks_;
};

// Command groups, each in its own file.
void RegisterStateCommands(AutomationDriver& d);
void RegisterFieldCommands(AutomationDriver& d);
void RegisterUiCommands(AutomationDriver& d);
void RegisterInputCommands(AutomationDriver& d);
void RegisterChatCommands(AutomationDriver& d);

// Helpers for the command groups.
bool ParseNumber(const std::string& text, double& out);
bool ParseBool(const std::string& text, bool& out);
/// A number that fits a float (a script value bound for a float field or input).
bool ParseFloat(const std::string& text, float& out);
/// `text` as an error quotes it: at most `max` characters, cut ones ending in "...".
std::string ShortText(const std::string& text, size_t max = 40);

}  // namespace kx
