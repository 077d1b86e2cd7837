#include "platform/SinkArquivo.h"

#include "platform/Values.h"

#include <cerrno>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nmp {

namespace {

// Log files stay open for the life of the process: an import writes several
// lines per order, and opening the file for each one cost more than the
// line. Every line is one write() on a descriptor opened for appending, so
// lines of several processes never mix. A file that another process rotated
// away (removed, made anew) is opened again before the next line.
class TArquivosLog {
public:
    ~TArquivosLog()
    {
        for (auto& [caminho, a] : abertos_) ::close(a.fd);
    }

    void acrescentar(const std::filesystem::path& arquivo, const std::string& linha)
    {
        std::lock_guard<std::mutex> g(mutex_);
        const int fd = descritor(arquivo);
        if (fd < 0) return;
        std::size_t feito = 0;
        while (feito < linha.size()) {
            const ssize_t n = ::write(fd, linha.data() + feito, linha.size() - feito);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            feito += std::size_t(n);
        }
    }

private:
    struct TAberto {
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
    };

    int descritor(const std::filesystem::path& arquivo)
    {
        const std::string caminho = arquivo.string();
        struct stat st {};
        const bool existe = ::stat(caminho.c_str(), &st) == 0;
        if (auto it = abertos_.find(caminho); it != abertos_.end()) {
            if (existe && st.st_dev == it->second.dev && st.st_ino == it->second.ino) return it->second.fd;
            ::close(it->second.fd);
            abertos_.erase(it);
        }
        const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        abertos_[caminho] = {fd, st.st_dev, st.st_ino};
        return fd;
    }

    std::mutex mutex_;
    std::map<std::string, TAberto> abertos_;
};

TArquivosLog& arquivosLog()
{
    static TArquivosLog a;
    return a;
}

}  // namespace

void acrescentarLinhaLog(const std::filesystem::path& arquivo, const std::string& texto)
{
    try {
        auto ts = db::Timestamp::now();
        char carimbo[32];
        std::snprintf(carimbo, sizeof carimbo, "%02d/%02d/%04d %02d:%02d:%02d ", ts.date.day, ts.date.month,
                      ts.date.year, ts.time.hour, ts.time.minute, ts.time.second);
        std::string linha;
        linha.reserve(texto.size() + 24);
        linha.append(carimbo).append(texto).append("\r\n");
        arquivosLog().acrescentar(arquivo, linha);
    } catch (...) {
        // The log itself failed (no memory, no access): there is nowhere to
        // tell it, and a log line must never stop the work it describes.
    }
}

void TSinkArquivo::escrever(const std::string& texto)
{
    std::lock_guard<std::mutex> g(mutex_);
    acrescentarLinhaLog(arquivo_, texto);
}

void TSinkArquivo::mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem)
{
    escrever(titulo.empty() ? texto : titulo + ": " + texto);
}

void TSinkArquivo::linha(const std::string& texto) { escrever(texto); }

void TSinkArquivo::resultado(const std::string& chave, const std::string& texto) { escrever(chave + " - " + texto); }

}  // namespace nmp
