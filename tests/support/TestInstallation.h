#pragma once
// A throwaway installation folder for data-module tests: the three databases
// built from the stand-in ERP's scripts (copied from templates made once per
// version of those scripts), the connection file and deployment settings with
// known values; and copies of a demo installation made once per version.

#include "database/DPrinc.h"
#include "platform/MessageSink.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace nmp::test {

/// Records what the data module reports.
class SinkGravador : public IMessageSink {
public:
    struct Mensagem {
        std::string titulo, texto;
        TIconeMensagem icone;
    };
    std::vector<Mensagem> mensagens;
    std::vector<std::string> linhas;
    int encerramentosSolicitados = 0;

    void mensagem(const std::string& t, const std::string& x, TIconeMensagem i) override { mensagens.push_back({t, x, i}); }
    void linha(const std::string& t) override { linhas.push_back(t); }
    void solicitarEncerramento() override { ++encerramentosSolicitados; }
};

class TestInstalacao {
public:
    /// 'atualizado': the company database with every schema update applied
    /// (else as the ERP ships it, before the program's updates).
    explicit TestInstalacao(bool atualizado = false);
    ~TestInstalacao();
    TestInstalacao(const TestInstalacao&) = delete;
    TestInstalacao& operator=(const TestInstalacao&) = delete;

    std::filesystem::path pasta;
    std::filesystem::path empresa, catalogo, acesso;
    db::TInstalacao instalacao() const { return db::TInstalacao(pasta); }
    /// Rewrites one key of the connection file.
    void conexao(const std::string& secao, const std::string& chave, const std::string& valor);
};

/// A demo installation as criar-demo makes it, in 'pasta' (which must not
/// exist yet): a copy of one made once per version of its inputs and shared
/// by every test process, pointed at its new folder.
void copiarDemo(const std::filesystem::path& pasta);

}  // namespace nmp::test
