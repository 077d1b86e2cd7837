/*
 * Console sink: messages go to standard output with a bracketed kind tag, errors to standard
 * error, and lines and results are printed plainly.
 */
#include "platform/MessageSink.h"

#include <cstdio>

namespace nmp {

void TConsoleSink::mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone)
{
    const char* tipo = icone == TIconeMensagem::Erro ? "ERRO" : icone == TIconeMensagem::Aviso ? "AVISO" : "INFO";
    // Pergunta prints as INFO; an empty title drops the ": " separator.
    std::fprintf(icone == TIconeMensagem::Erro ? stderr : stdout, "[%s] %s%s%s\n", tipo, titulo.c_str(),
                 titulo.empty() ? "" : ": ", texto.c_str());
}

void TConsoleSink::linha(const std::string& texto) { std::printf("%s\n", texto.c_str()); }

void TConsoleSink::resultado(const std::string& chave, const std::string& texto)
{
    std::printf("%s\t%s\n", chave.c_str(), texto.c_str());
    // Flushing makes each result reach a reader of standard output at once.
    std::fflush(stdout);
}

}  // namespace nmp
