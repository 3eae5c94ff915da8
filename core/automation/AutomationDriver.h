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
#include "core/runtime/Game.h"

namespace kx {

struct DriverOptions {
    std::string dataDir = "data";
    std::string profileDir;  ///< empty: every instance has an in-memory profile
    uint64_t seed = 1;
    float frameDt = 1.0f / 60.0f;
    std::string server;  ///< HOST:PORT of a kxdrive-server; empty: in-process loopback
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

    int RunFile(const std::string& path);
    int RunText(const std::string& text, const std::string& label);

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
    /// Advance every instance one frame.
    void StepAll();
    Result Evaluate(const Words& condition);
    /// Find an object of the current instance; includes inactive ones.
    GameObject* FindObject(const std::string& nameOrPath) const;
    float FrameDt() const { return options_.frameDt; }

private:
    void RegisterCoreCommands();
    int Report(const ScriptLine& line, const Result& r);

    DriverOptions options_;
    std::ostream& out_;
    std::ostream& err_;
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
void RegisterUiCommands(AutomationDriver& d);
void RegisterInputCommands(AutomationDriver& d);

// Helpers for the command groups.
bool ParseNumber(const std::string& text, double& out);
bool ParseBool(const std::string& text, bool& out);

}  // namespace kx
