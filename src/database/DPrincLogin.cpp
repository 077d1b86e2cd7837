// The login checks of the data module, against the ERP's access database.

#include "database/DPrinc.h"
#include "database/SenhaERP.h"
#include "platform/Texto.h"

#include <stdexcept>

namespace nmp::db {

namespace {

// The maker's support account: not a row of USUARIOS, its password changes
// every day.
constexpr const char* kUsuarioSuporte = "NORVIK";

std::string trimDireita(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::vector<std::string> separarGrupos(const std::string& grupos)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        auto h = grupos.find('-', pos);
        out.push_back(grupos.substr(pos, h == std::string::npos ? std::string::npos : h - pos));
        if (h == std::string::npos) return out;
        pos = h + 1;
    }
}

}  // namespace

bool TdmPrinc::validarLogin(const std::string& usuario, const std::string& senha, bool& master)
{
    master = false;
    bool aceito = false;
    if (usuario == kUsuarioSuporte) {
        // Without a salt every installation would share one guessable password.
        std::string sal = implantacao_.valor("LOGIN", "SAL_SUPORTE");
        aceito = !sal.empty() && texto::maiusculas(senha) == senhaSuporteDoDia(sal, Timestamp::now().date);
        master = aceito;
    } else {
        TOrdensSenha ordens;
        try {
            ordens = TOrdensSenha::ler(implantacao_.valor("LOGIN", "ORDEM1"), implantacao_.valor("LOGIN", "ORDEM2"));
        } catch (const std::invalid_argument&) {
            throw std::runtime_error("Configuração de implantação ausente ou inválida: [LOGIN] ORDEM1 e ORDEM2.");
        }
        Bytes armazenada = formatarSenhaERP(usuario, senha, ordens);
        Attachment& att = fdConAcesso();
        Transaction tr(att, Transaction::Mode::ReadOnly);
        Statement q(att,
                    "SELECT NOME_US,SENHA_US,GRUPOS_US FROM USUARIOS WHERE NOME_US = :USUARIO AND SENHA_US = :SENHA",
                    &tr);
        q.bind("USUARIO", usuario).bind("SENHA", armazenada);
        if (auto row = q.queryOne(tr)) {
            aceito = true;
            master = trimDireita((*row)["GRUPOS_US"].asString()) == "MASTER";
        }
    }
    // The company database opens after a refused login too: a missing target
    // ("Não existe banco configurado.") is what the operator must see then.
    fdConKVR();
    return aceito;
}

bool TdmPrinc::ValidarPermissao(const std::string& usuario)
{
    if (usuario == kUsuarioSuporte) return true;
    Attachment& att = fdConAcesso();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "SELECT GRUPOS_US FROM USUARIOS WHERE NOME_US = :USUARIO", &tr);
    q.bind("USUARIO", usuario);
    auto row = q.queryOne(tr);
    if (!row) return false;
    std::string grupos = trimDireita((*row)["GRUPOS_US"].asString());
    if (grupos == "MASTER") return true;

    auto lista = separarGrupos(grupos);
    std::string marcadores;
    for (std::size_t i = 0; i < lista.size(); ++i) marcadores += (i ? ", :G" : ":G") + std::to_string(i);
    Statement op(att, "select 1 from OPCOES where OPCAO_OP = 'NorvikMP' and GRUPO_OP IN (" + marcadores + ")", &tr);
    for (std::size_t i = 0; i < lista.size(); ++i) op.bind("G" + std::to_string(i), lista[i]);
    return op.queryOne(tr).has_value();
}

}  // namespace nmp::db
