#include "platform/SinkArquivo.h"

#include "platform/Values.h"

#include <cstdio>
#include <fstream>

namespace nmp {

void acrescentarLinhaLog(const std::filesystem::path& arquivo, const std::string& texto)
{
    try {
        auto ts = db::Timestamp::now();
        char carimbo[32];
        std::snprintf(carimbo, sizeof carimbo, "%02d/%02d/%04d %02d:%02d:%02d", ts.date.day, ts.date.month,
                      ts.date.year, ts.time.hour, ts.time.minute, ts.time.second);
        std::ofstream out(arquivo, std::ios::app | std::ios::binary);
        if (!out) return;
        out << carimbo << ' ' << texto << "\r\n";
    } catch (...) {
        // The log itself failed (disk full, no access): there is nowhere to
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
