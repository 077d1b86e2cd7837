#include "shell/core/Login.h"

#include <stdexcept>

namespace nmp::shell {

db::TSessao validarSessao(db::TdmPrinc& dm, const std::string& usuario, const std::string& senha, bool modoEntrada,
                          db::TEmpresaSessao empresa)
{
    if (usuario.empty()) throw std::runtime_error("É necessário informar o usuário");
    if (senha.empty()) throw std::runtime_error("É necessário informar a senha");
    db::TSessao sessao;
    sessao.usuario = usuario;
    sessao.modoEntrada = modoEntrada;
    sessao.empresa = std::move(empresa);
    dm.setSessao(sessao);
    if (!dm.ValidarPermissao(usuario))
        throw std::runtime_error("O usuário informado não tem permissão de acesso para esse sistema.");
    bool master = false;
    if (!dm.validarLogin(usuario, senha, master)) throw std::runtime_error("Usuário ou senha inválidos.");
    // Opening the company database may have ended entry mode.
    sessao = dm.sessao();
    sessao.master = master;
    dm.setSessao(sessao);
    return sessao;
}

}  // namespace nmp::shell
