#pragma once
// A program of this project run by a test in a process of its own, its
// standard output and error read through one pipe.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nmp::test {

/// A program started with its standard output and error on one pipe.
class Processo {
public:
    Processo(const std::vector<std::string>& argumentos, const std::vector<std::string>& ambiente = {})
    {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        std::vector<char*> argv;
        for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            // Nothing of this process's own engine (its files and their
            // locks) may pass to the program.
            for (int fd = 3; fd < 1024; ++fd) close(fd);
            for (const auto& v : ambiente) putenv(const_cast<char*>(v.c_str()));
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        saida_ = fds[0];
    }
    ~Processo()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(saida_);
    }

    /// Reads output until 'condicao' holds on all read so far, or 'limite' passes.
    bool lerAte(const std::function<bool(const std::string&)>& condicao,
                std::chrono::milliseconds limite = std::chrono::seconds(60))
    {
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (!condicao(texto_)) {
            if (!lerAlgo(fim)) return condicao(texto_);
        }
        return true;
    }
    void sinal(int s) { kill(pid_, s); }
    /// The exit status, or nullopt when the process still runs after 'limite'.
    std::optional<int> esperarFim(std::chrono::milliseconds limite)
    {
        const auto fim = std::chrono::steady_clock::now() + limite;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                while (lerAlgo(std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
                }
                return status;
            }
            if (std::chrono::steady_clock::now() >= fim) return std::nullopt;
            lerAlgo(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        }
    }
    const std::string& texto() const { return texto_; }

private:
    bool lerAlgo(std::chrono::steady_clock::time_point fim)
    {
        const int resta = int(std::chrono::duration_cast<std::chrono::milliseconds>(fim - std::chrono::steady_clock::now()).count());
        pollfd p{saida_, POLLIN, 0};
        if (resta <= 0 || poll(&p, 1, resta) <= 0) return false;
        char b[4096];
        ssize_t n = read(saida_, b, sizeof b);
        if (n <= 0) return false;
        texto_.append(b, std::size_t(n));
        return true;
    }

    pid_t pid_ = -1;
    int saida_ = -1;
    std::string texto_;
};

}  // namespace nmp::test
