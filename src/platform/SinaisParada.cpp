#include "platform/SinaisParada.h"

#include <atomic>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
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

sigset_t conjunto()
{
    sigset_t c;
    sigemptyset(&c);
    for (int s : kSinais) sigaddset(&c, s);
    return c;
}

// The first stop asks, a second one ends the process as the signal would.
// Only async-signal-safe calls: it also runs as a handler.
void receber(int s)
{
    if (recebidos.fetch_add(1) > 0) {
        std::signal(s, SIG_DFL);
        sigset_t so;
        sigemptyset(&so);
        sigaddset(&so, s);
        pthread_sigmask(SIG_UNBLOCK, &so, nullptr);
        std::raise(s);
        return;
    }
    sinal.store(s);
    const unsigned char b = static_cast<unsigned char>(s);
    [[maybe_unused]] ssize_t n = ::write(tubo[1], &b, 1);
}

extern "C" void aoSinalParada(int s)
{
    const int salvo = errno;
    receber(s);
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
    // A signal that interrupts a thread of the database engine in a wait
    // leaves the engine in disorder (a later detach spins): the stop signals
    // are blocked in this thread and in every thread started after it, and
    // one thread of our own takes them with sigwait().
    const sigset_t c = conjunto();
    pthread_sigmask(SIG_BLOCK, &c, nullptr);
    std::thread([c] {
        for (;;) {
            int s = 0;
            if (sigwait(&c, &s) == 0) receber(s);
        }
    }).detach();
    // For a thread that unblocks them all the same (or ran before main).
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
