#include "platform/SinaisParada.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#else
#include <csignal>
#endif

namespace nmp::platform {

namespace {

std::atomic<int> sinal{0};
std::atomic<int> recebidos{0};
std::atomic<bool> instalado{false};

#ifndef _WIN32

constexpr int kSinais[] = {SIGTERM, SIGINT, SIGHUP};
int tubo[2] = {-1, -1};

// Only async-signal-safe calls: atomics, write, signal, raise.
extern "C" void aoSinalParada(int s)
{
    const int salvo = errno;
    if (recebidos.fetch_add(1) > 0) {
        std::signal(s, SIG_DFL);
        std::raise(s);
    } else {
        sinal.store(s);
        const unsigned char b = static_cast<unsigned char>(s);
        [[maybe_unused]] ssize_t n = ::write(tubo[1], &b, 1);
    }
    errno = salvo;
}

struct sigaction acaoPropria()
{
    struct sigaction sa {};
    sa.sa_handler = aoSinalParada;
    sigemptyset(&sa.sa_mask);
    // Interrupted calls go on: the program notices the stop at its own pace.
    sa.sa_flags = SA_RESTART;
    return sa;
}

#else

extern "C" void aoSinalParada(int s)
{
    if (recebidos.fetch_add(1) > 0) {
        std::signal(s, SIG_DFL);
        std::raise(s);
        return;
    }
    sinal.store(s);
}

#endif

}  // namespace

void instalarSinaisParada()
{
    if (instalado.exchange(true)) return;
#ifndef _WIN32
    // Non-blocking write end: the handler never waits.
    if (::pipe(tubo) == 0) {
        for (int fd : tubo) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(tubo[1], F_SETFL, ::fcntl(tubo[1], F_GETFL) | O_NONBLOCK);
    }
    const struct sigaction sa = acaoPropria();
    for (int s : kSinais) ::sigaction(s, &sa, nullptr);
#else
    std::signal(SIGINT, aoSinalParada);
    std::signal(SIGTERM, aoSinalParada);
#endif
}

void restaurarSinaisParada()
{
    if (!instalado.load()) return;
#ifndef _WIN32
    const struct sigaction sa = acaoPropria();
    for (int s : kSinais) {
        struct sigaction atual {};
        if (::sigaction(s, nullptr, &atual) == 0 && atual.sa_handler != aoSinalParada) ::sigaction(s, &sa, nullptr);
    }
#else
    std::signal(SIGINT, aoSinalParada);
    std::signal(SIGTERM, aoSinalParada);
#endif
}

bool paradaSolicitada() { return sinal.load() != 0; }

int sinalParada() { return sinal.load(); }

int descritorParada()
{
#ifndef _WIN32
    return tubo[0];
#else
    return -1;
#endif
}

bool esperarParada(int limiteMs)
{
    using namespace std::chrono;
#ifndef _WIN32
    if (tubo[0] >= 0) {
        const auto fim = steady_clock::now() + milliseconds(limiteMs);
        for (;;) {
            if (paradaSolicitada()) return true;
            int espera = -1;
            if (limiteMs >= 0) {
                espera = int(duration_cast<milliseconds>(fim - steady_clock::now()).count());
                if (espera <= 0) return paradaSolicitada();
            }
            pollfd p{tubo[0], POLLIN, 0};
            if (::poll(&p, 1, espera) < 0 && errno != EINTR) return paradaSolicitada();
        }
    }
#endif
    const auto fim = steady_clock::now() + milliseconds(limiteMs);
    while (!paradaSolicitada()) {
        if (limiteMs >= 0 && steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
}

}  // namespace nmp::platform
