#pragma once
// The message sink of the synchronisation thread: every message, line and
// result becomes a line of its log file ("ThreadLog.log"); nothing waits for
// an operator.

#include "platform/MessageSink.h"

#include <filesystem>
#include <mutex>

namespace nmp {

class TSinkArquivo : public IMessageSink {
public:
    explicit TSinkArquivo(std::filesystem::path arquivo) : arquivo_(std::move(arquivo)) {}
    void mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone) override;
    void linha(const std::string& texto) override;
    void resultado(const std::string& chave, const std::string& texto) override;
    const std::filesystem::path& arquivo() const { return arquivo_; }

private:
    void escrever(const std::string& texto);
    std::filesystem::path arquivo_;
    std::mutex mutex_;
};

/// Appends "dd/mm/yyyy hh:mm:ss text" to a file; never fails.
void acrescentarLinhaLog(const std::filesystem::path& arquivo, const std::string& texto);

}  // namespace nmp
