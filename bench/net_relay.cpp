// The room server under load: N clients in rooms of 8, each streaming a 150-byte state 10 times
// a second to a kxdrive-server child process on 127.0.0.1, which relays it to the other 7. The
// clients are raw ENet hosts speaking the wire codec, served by a few threads with epoll, so the
// generator costs the server nothing but its traffic. Counters: delivered messages per second,
// the server's CPU (user + system, from /proc) per delivered message and its share of one core,
// delivery latency p50/p99 (send to receive, one clock), bytes on the wire per delivered message
// (UDP payload of both directions as the clients count them, plus 28 bytes of IP and UDP header
// per datagram; and the share the clients received), the server's resident memory per room
// (8 peers included), and the p99 of a generator thread's pass over its clients (what the
// generator itself adds to the latency). Each client writes at its own phase of the period.
//
// Environment: KX_BENCH_SECONDS (the measured window, 10), KX_BENCH_THREADS (generator threads,
// 8), KX_BENCH_SERVER_CPUS ("3" or "3,4": the cores the server may run on, for figures per core),
// KX_BENCH_SERVER_THREADS (the server's shards, 1), KX_BENCH_TICK_MS (the server's tick, 10),
// KX_BENCH_RELIABLE_STATES=1 (clients send their states reliably, as before the server batched),
// KX_SERVER (another kxdrive-server binary, run with its default options), KX_BENCH_SERVER_LOG
// (a file for the server's log), KX_BENCH_SERVER_NICE (the server's niceness, -20..19).
//
// BM_LoopbackSendFloor is the floor under the relay: one thread sends a 170-byte datagram (a
// state and its ENet framing) to each of N loopback sockets every 10 ms with plain sendto, and
// counts its own CPU per datagram. On loopback that includes the receiving socket's side of the
// kernel, as it does for the server.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/Wire.h"

namespace {

using namespace kx;

constexpr int kRoomSize = 8;
constexpr double kRate = 10;
constexpr size_t kStateBytes = 150;
const int kThreads =
    std::getenv("KX_BENCH_THREADS") ? std::atoi(std::getenv("KX_BENCH_THREADS")) : 8;
constexpr double kWarmup = 2;
const double kWindow =
    std::getenv("KX_BENCH_SECONDS") ? std::atof(std::getenv("KX_BENCH_SECONDS")) : 10;
constexpr double kBucket = 1e-5;  // latency histogram: 10 us buckets up to 1 s
constexpr size_t kBuckets = 100000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Child {
    pid_t pid = -1;
    uint16_t port = 0;
};

const char* Env(const char* name, const char* otherwise) {
    const char* v = std::getenv(name);
    return v && *v ? v : otherwise;
}

Child StartServer(std::string& error) {
    int out[2];
    if (pipe(out) != 0) return error = "pipe", Child{};
    const std::string server = Env("KX_SERVER", KX_SERVER);
    const std::string cpus = Env("KX_BENCH_SERVER_CPUS", "");
    const std::string tick = Env("KX_BENCH_TICK_MS", "10");
    const std::string threads = Env("KX_BENCH_SERVER_THREADS", "1");
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        dup2(out[1], 1);
        const int log =
            open(Env("KX_BENCH_SERVER_LOG", "/dev/null"), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 2);
        close(out[0]);
        // On a busy machine other work shares the server's cores; a lower niceness gives it
        // its core back when it is ready, as a quiet machine would.
        if (const char* nice = std::getenv("KX_BENCH_SERVER_NICE"))
            setpriority(PRIO_PROCESS, 0, std::atoi(nice));
        if (!cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            std::stringstream in(cpus);
            for (std::string n; std::getline(in, n, ',');) CPU_SET(std::atoi(n.c_str()), &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        if (std::getenv("KX_SERVER"))  // another build, which may not know the newer options
            execl(server.c_str(), server.c_str(), "--port", "0", "--address", "127.0.0.1",
                  "--regions", "EU", static_cast<char*>(nullptr));
        else
            execl(server.c_str(), server.c_str(), "--port", "0", "--address", "127.0.0.1",
                  "--regions", "EU", "--tick-ms", tick.c_str(), "--threads", threads.c_str(),
                  static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    c.port = uint16_t(std::atoi(line.c_str()));
    if (c.port == 0) error = "kxdrive-server did not say its port (" + line + ")";
    return c;
}

/// The child's user + system CPU seconds and resident bytes.
void ServerUsage(pid_t pid, double& cpu, double& rss) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream in(s.substr(s.rfind(')') + 2));
    std::string f;
    std::vector<std::string> fields;
    while (in >> f) fields.push_back(f);
    const double tick = double(sysconf(_SC_CLK_TCK));
    cpu = (std::stod(fields.at(11)) + std::stod(fields.at(12))) / tick;  // utime, stime
    rss = std::stod(fields.at(21)) * double(sysconf(_SC_PAGESIZE));
}

struct Client {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    int index = 0;
    // Written by the client's worker, read by the main thread while it waits.
    std::atomic<bool> connected{false}, welcomed{false}, joined{false};
    double phase = 0;  // of its writes within the period
    double nextSend = 0;
    int32_t actor = 0;    // in its room, from JoinedRoom
    bool hasCar = false;  // its view instantiated, so it may stream it
    net::ServerPackets packets;
};

struct Counters {
    uint64_t delivered = 0, sent = 0, datagrams = 0, bytes = 0, refused = 0, unreadable = 0;
    std::vector<uint32_t> latency = std::vector<uint32_t>(kBuckets + 1, 0);
    // How long a worker's pass over its clients took: what the generator adds to the latency.
    std::vector<uint32_t> pass = std::vector<uint32_t>(kBuckets + 1, 0);
    uint64_t passes = 0;
};

const bool kReliableStates = std::string(Env("KX_BENCH_RELIABLE_STATES", "0")) == "1";

void Send(Client& c, const net::ClientMessage& m) {
    std::vector<uint8_t> bytes;
    if (!net::Encode(m, bytes)) return;
    // As the game's binding does: a state write is unreliable, superseded by the next.
    const bool reliable = kReliableStates || !std::holds_alternative<net::StateUpdate>(m);
    enet_peer_send(
        c.peer, 0,
        enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
}

/// One generator thread: its clients' sockets in one epoll set.
class Worker {
public:
    std::vector<Client*> clients;
    Counters counters;
    std::atomic<bool> stop{false}, streaming{false}, measuring{false};
    size_t blob = 0;
    // The hosts' byte and datagram counts when the window opened and closed.
    uint64_t bytes[2] = {0, 0}, datagrams[2] = {0, 0}, bytesIn[2] = {0, 0}, datagramsIn[2] = {0, 0};

    /// A host is not thread-safe: the main thread hands its messages to the worker.
    void Post(Client& c, net::ClientMessage m) {
        std::lock_guard lock(mutex_);
        posted_.emplace_back(&c, std::move(m));
    }

    void Run() {
        const int ep = epoll_create1(0);
        for (Client* c : clients) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = c;
            epoll_ctl(ep, EPOLL_CTL_ADD, c->host->socket, &ev);
        }
        std::vector<epoll_event> ready(256);
        double nextSweep = 0;
        bool wasMeasuring = false;
        double lastPass = Now();
        while (!stop) {
            if (measuring) {
                const double now = Now();
                ++counters.pass[std::min(kBuckets, size_t((now - lastPass) / kBucket))];
                ++counters.passes;
                lastPass = now;
            } else {
                lastPass = Now();
            }
            if (measuring != wasMeasuring) {
                wasMeasuring = !wasMeasuring;
                const int k = wasMeasuring ? 0 : 1;
                for (Client* c : clients) {
                    bytes[k] += uint64_t(c->host->totalSentData) + c->host->totalReceivedData;
                    datagrams[k] +=
                        uint64_t(c->host->totalSentPackets) + c->host->totalReceivedPackets;
                    bytesIn[k] += c->host->totalReceivedData;
                    datagramsIn[k] += c->host->totalReceivedPackets;
                }
            }
            {
                std::lock_guard lock(mutex_);
                for (auto& [c, m] : posted_) {
                    Send(*c, m);
                    Service(*c);
                }
                posted_.clear();
            }
            // Sleep, then look: on loopback the server's sendmsg delivers into the client's socket
            // itself, and waking a thread asleep in epoll_wait cost the server about half of its
            // CPU time, a cost that a server sending to a network card never pays.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            const int n = epoll_wait(ep, ready.data(), int(ready.size()), 0);
            for (int i = 0; i < n; ++i) Service(*static_cast<Client*>(ready[size_t(i)].data.ptr));
            const double now = Now();
            // Every client is serviced now and then, for ENet's own timers and resends.
            const bool sweep = now >= nextSweep;
            if (sweep) nextSweep = now + 0.05;
            for (Client* c : clients) {
                if (streaming && c->joined && !c->hasCar) {
                    // The server takes a stream only from the owner of an instantiated view.
                    c->hasCar = true;
                    Send(*c, net::Instantiation{
                                 c->actor * net::kViewIdsPerActor + 1, "Car", {}, {}, 0});
                    Service(*c);
                    // Its phase counts from now: set before the seconds of connecting, every
                    // client would be late and all would write in the same millisecond.
                    c->nextSend = now + c->phase;
                } else if (streaming && c->joined && now >= c->nextSend) {
                    c->nextSend = std::max(c->nextSend + 1 / kRate, now);
                    net::StateUpdate s{c->actor * net::kViewIdsPerActor + 1,
                                       {Now(), std::vector<uint8_t>(blob, 7)},
                                       0};
                    Send(*c, s);
                    if (measuring) ++counters.sent;
                    Service(*c);
                } else if (sweep) {
                    Service(*c);
                }
            }
        }
        close(ep);
    }

    void Service(Client& c) {
        ENetEvent e;
        while (enet_host_service(c.host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) c.connected = true;
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) c.connected = false;
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            got_.clear();
            if (!c.packets.Read(e.packet->data, e.packet->dataLength, got_)) ++counters.unreadable;
            for (const net::ServerMessage& m : got_) {
                if (auto* s = std::get_if<net::StateUpdate>(&m)) {
                    if (measuring && !s->values.empty()) {
                        const double lat = Now() - std::get<double>(s->values[0]);
                        ++counters.delivered;
                        ++counters
                              .latency[std::min(kBuckets, size_t(std::max(0.0, lat) / kBucket))];
                    }
                } else if (std::holds_alternative<net::Welcome>(m)) {
                    c.welcomed = true;
                } else if (auto* j = std::get_if<net::JoinedRoom>(&m)) {
                    c.actor = j->localActor;
                    c.joined = true;
                } else if (std::holds_alternative<net::OpRefused>(m) ||
                           std::holds_alternative<net::JoinFailed>(m)) {
                    ++counters.refused;
                }
            }
            enet_packet_destroy(e.packet);
        }
        enet_host_flush(c.host);
    }

private:
    std::vector<net::ServerMessage> got_;
    std::mutex mutex_;
    std::vector<std::pair<Client*, net::ClientMessage>> posted_;
};

double Percentile(const std::vector<uint32_t>& h, uint64_t total, double p) {
    const uint64_t want = uint64_t(double(total) * p);
    uint64_t seen = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        seen += h[i];
        if (seen > want) return double(i) * kBucket;
    }
    return double(h.size()) * kBucket;
}

template <class F>
bool WaitFor(F done, double seconds) {
    const double until = Now() + seconds;
    while (!done()) {
        if (Now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void BM_RoomRelay(benchmark::State& state) {
    const int n = int(state.range(0));
    // Each client is a socket of its own; the server needs as many as there are clients.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t(n) * 2 + 256);
    setrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < rlim_t(n) + 64) return state.SkipWithError("the open-file limit is too low");

    for (auto _ : state) {
        std::string error;
        Child server = StartServer(error);
        if (!error.empty()) return state.SkipWithError(error.c_str());
        double cpu0 = 0, rssIdle = 0;
        ServerUsage(server.pid, cpu0, rssIdle);

        enet_initialize();
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = server.port;
        std::vector<Client> clients(static_cast<size_t>(n));
        std::vector<Worker> workers(kThreads);
        auto post = [&](Client& c, net::ClientMessage m) {
            workers[size_t(c.index % kThreads)].Post(c, std::move(m));
        };
        // The state's blob makes the encoded StateUpdate 150 bytes, as the game's stream writes.
        size_t blob = 0;
        for (size_t b = 100; b < 160; ++b) {
            std::vector<uint8_t> bytes;
            net::Encode(
                net::ClientMessage(net::StateUpdate{1001, {0.0, std::vector<uint8_t>(b, 7)}, 0}),
                bytes);
            if (bytes.size() == kStateBytes) blob = b;
        }
        for (int i = 0; i < n; ++i) {
            Client& c = clients[size_t(i)];
            c.index = i;
            c.host = enet_host_create(nullptr, 1, 2, 0, 0);
            if (!c.host) return state.SkipWithError("cannot open a client socket");
            c.host->maximumPacketSize = net::kMaxMessageBytes;
            c.peer = enet_host_connect(c.host, &a, 2, 0);
            // Spread over the period, and the eight of a room apart from each other as players
            // are, so that no two writes of a room arrive together by construction.
            c.phase = double((i * 7919) % 1000) / 1000 / kRate;
            workers[size_t(i % kThreads)].clients.push_back(&c);
        }
        std::vector<std::thread> threads;
        for (auto& w : workers) {
            w.blob = blob;
            threads.emplace_back([&w] { w.Run(); });
        }
        auto all = [&](auto pred) { return std::all_of(clients.begin(), clients.end(), pred); };
        // Setting up is not measured: connect, say hello, then the first of each eight makes
        // the room and the others join it, each message sent by the client's worker.
        bool ok =
            WaitFor([&] { return all([](const Client& c) { return c.connected.load(); }); }, 60);
        if (ok) {
            for (auto& c : clients)
                post(c, net::Hello{"kxdrive", "1", "c" + std::to_string(c.index), "EU"});
            ok =
                WaitFor([&] { return all([](const Client& c) { return c.welcomed.load(); }); }, 60);
        }
        if (ok) {
            net::RoomOptions o;
            o.maxPlayers = kRoomSize;
            for (auto& c : clients)
                if (c.index % kRoomSize == 0)
                    post(c, net::CreateRoom{"r" + std::to_string(c.index / kRoomSize), o});
            ok = WaitFor(
                [&] {
                    return all([](const Client& c) { return c.index % kRoomSize || c.joined; });
                },
                60);
        }
        if (ok) {
            for (auto& c : clients)
                if (c.index % kRoomSize)
                    post(c, net::JoinRoom{"r" + std::to_string(c.index / kRoomSize)});
            ok = WaitFor([&] { return all([](const Client& c) { return c.joined.load(); }); }, 60);
        }
        int connectedAtEnd = 0;
        double cpu1 = 0, cpu2 = 0, rss = 0, wall = 0;
        uint64_t bytes0 = 0, bytes1 = 0, dgrams0 = 0, dgrams1 = 0, in0 = 0, in1 = 0, din0 = 0,
                 din1 = 0;
        if (ok) {
            for (auto& w : workers) w.streaming = true;
            std::this_thread::sleep_for(std::chrono::duration<double>(kWarmup));
            double ignored = 0;
            ServerUsage(server.pid, cpu1, ignored);
            const double t0 = Now();
            for (auto& w : workers) w.measuring = true;
            std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
            for (auto& w : workers) w.measuring = false;
            wall = Now() - t0;
            ServerUsage(server.pid, cpu2, rss);
            // Let each worker see the window close before it stops.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (auto& w : workers) w.stop = true;
        for (auto& t : threads) t.join();
        for (auto& w : workers) {
            bytes0 += w.bytes[0];
            bytes1 += w.bytes[1];
            dgrams0 += w.datagrams[0];
            dgrams1 += w.datagrams[1];
            in0 += w.bytesIn[0];
            in1 += w.bytesIn[1];
            din0 += w.datagramsIn[0];
            din1 += w.datagramsIn[1];
        }
        for (auto& c : clients) connectedAtEnd += c.connected ? 1 : 0;
        for (auto& c : clients) enet_host_destroy(c.host);
        enet_deinitialize();
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
        if (!ok) return state.SkipWithError("the clients did not all get into their rooms");

        Counters total;
        for (auto& w : workers) {
            total.delivered += w.counters.delivered;
            total.sent += w.counters.sent;
            total.refused += w.counters.refused;
            total.unreadable += w.counters.unreadable;
            total.passes += w.counters.passes;
            for (size_t i = 0; i < kBuckets + 1; ++i) {
                total.latency[i] += w.counters.latency[i];
                total.pass[i] += w.counters.pass[i];
            }
        }
        const double d = double(std::max<uint64_t>(1, total.delivered));
        const double serverCpu = cpu2 - cpu1;
        state.SetIterationTime(wall);
        state.counters["delivered_per_s"] = double(total.delivered) / wall;
        state.counters["expected_per_s"] = double(total.sent) * (kRoomSize - 1) / wall;
        state.counters["server_core_share"] = serverCpu / wall;
        state.counters["delivered_per_core_s"] =
            serverCpu > 0 ? double(total.delivered) / serverCpu : 0;
        state.counters["server_cpu_us_per_msg"] = serverCpu / d * 1e6;
        state.counters["p50_ms"] = Percentile(total.latency, total.delivered, 0.50) * 1e3;
        state.counters["p90_ms"] = Percentile(total.latency, total.delivered, 0.90) * 1e3;
        state.counters["p99_ms"] = Percentile(total.latency, total.delivered, 0.99) * 1e3;
        state.counters["generator_pass_p99_ms"] = Percentile(total.pass, total.passes, 0.99) * 1e3;
        state.counters["over_1s_share"] = double(total.latency[kBuckets]) / d;
        state.counters["wire_bytes_per_msg"] = double(bytes1 - bytes0) / d;
        state.counters["wire_bytes_per_msg_with_ip"] =
            (double(bytes1 - bytes0) + 28.0 * double(dgrams1 - dgrams0)) / d;
        state.counters["datagrams_per_msg"] = double(dgrams1 - dgrams0) / d;
        // What the receivers got alone: the message, its share of the datagram and of the acks.
        state.counters["received_bytes_per_msg_with_ip"] =
            (double(in1 - in0) + 28.0 * double(din1 - din0)) / d;
        state.counters["received_datagrams_per_msg"] = double(din1 - din0) / d;
        state.counters["server_kb_per_room"] = (rss - rssIdle) / 1024 / (double(n) / kRoomSize);
        state.counters["clients_still_up"] = connectedAtEnd;
        state.counters["refusals"] = double(total.refused);
        state.counters["unreadable_packets"] = double(total.unreadable);
    }
}

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_LoopbackSendFloor(benchmark::State& state) {
    const int n = int(state.range(0));
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, rlim_t(n) + 256);
    setrlimit(RLIMIT_NOFILE, &lim);
    const auto open = [] {
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            return -1;
        }
        return s;
    };
    std::vector<int> receivers;
    std::vector<sockaddr_in> to;
    for (int i = 0; i < n; ++i) {
        const int s = open();
        if (s < 0) break;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        receivers.push_back(s);
        to.push_back(a);
    }
    const int sender = open();
    if (int(receivers.size()) != n || sender < 0) {
        for (int s : receivers) close(s);
        if (sender >= 0) close(sender);
        return state.SkipWithError("cannot open the sockets");
    }
    // Drained as the generator does: look every 0.5 ms, so the sends wake no sleeping reader.
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        char buf[2048];
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            for (int s : receivers)
                while (recv(s, buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
        }
    });
    const std::vector<char> payload(170, 7);
    uint64_t sent = 0;
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double t0 = Now(), c0 = ThreadCpu();
        for (double next = t0; Now() < t0 + kWindow / 4; next += 0.01) {
            for (const sockaddr_in& a : to) {
                sendto(sender, payload.data(), payload.size(), 0,
                       reinterpret_cast<const sockaddr*>(&a), sizeof a);
                ++sent;
            }
            const double wait = next + 0.01 - Now();
            if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
        cpu += ThreadCpu() - c0;
        wall += Now() - t0;
        state.SetIterationTime(Now() - t0);
    }
    stop = true;
    drain.join();
    for (int s : receivers) close(s);
    close(sender);
    state.counters["cpu_us_per_datagram"] = cpu / double(std::max<uint64_t>(1, sent)) * 1e6;
    state.counters["datagrams_per_s"] = double(sent) / wall;
    state.counters["sender_core_share"] = cpu / wall;
}

BENCHMARK(BM_LoopbackSendFloor)
    ->Arg(1000)
    ->Arg(4000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_RoomRelay)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
