#include "shell/core/Login.h"

#include "platform/Texto.h"

#include <stdexcept>

namespace nmp::shell {

namespace {

// USUARIOS.NOME_US holds no longer name.
constexpr std::size_t kMaximoUsuario = 30;

}  // namespace

db::TSessao validarSessao(db::TdmPrinc& dm, const std::string& usuarioDigitado, const std::string& senha, bool modoEntrada,
                          db::TEmpresaSessao empresa)
{
    if (usuarioDigitado.empty()) throw std::runtime_error("É necessário informar o usuário");
    if (senha.empty()) throw std::runtime_error("É necessário informar a senha");
    // Names are kept in capitals (the login window types them so); one
    // given another way, from the command line, is the same operator.
    if (!texto::utf8Valido(usuarioDigitado))
        throw std::runtime_error("O usuário informado contém caracteres inválidos (o texto não está em UTF-8).");
    if (texto::comprimento(usuarioDigitado) > kMaximoUsuario)
        throw std::runtime_error("O usuário informado é longo demais: o nome tem no máximo " +
                                 std::to_string(kMaximoUsuario) + " caracteres.");
    const std::string usuario = texto::maiusculas(usuarioDigitado);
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
