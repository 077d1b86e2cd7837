#pragma once
// The one channel through which the data module and the engine talk to
// whoever runs them: a screen (message boxes, memo, grid results, progress
// bar), the synchronisation thread (its log file) or the command line
// (standard output). Business code never opens a window itself.

#include <string>

namespace nmp {

enum class TIconeMensagem { Informacao, Aviso, Erro, Pergunta };

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    /// A message: caption, text, icon. On a screen's own thread a box that
    /// returns when the operator closed it; from a worker a sink never waits
    /// for the operator (it queues the message, or writes it down).
    virtual void mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone) = 0;
    /// An error for a person: what happened and what to do in 'texto', the
    /// technical cause (the server's own words) in 'detalhes', which a
    /// screen shows on request. Sinks without that place get both as one
    /// error message.
    virtual void erro(const std::string& titulo, const std::string& texto, const std::string& detalhes)
    {
        mensagem(titulo, detalhes.empty() ? texto : texto + "\n\n" + detalhes, TIconeMensagem::Erro);
    }
    /// A line of the operation's memo log.
    virtual void linha(const std::string& texto) { (void)texto; }
    /// The outcome of one row (an order, a listing) keyed as the caller names it.
    virtual void resultado(const std::string& chave, const std::string& texto) { (void)chave, (void)texto; }
    /// Progress of a long operation; total 0 means unknown.
    virtual void progresso(int posicao, int total, const std::string& texto) { (void)posicao, (void)total, (void)texto; }
    /// Asked between records; true stops the operation.
    virtual bool cancelado() const { return false; }
    /// Asks the application to end once the current event is done (the
    /// program goes on until then). A fatal failure is no request: it is a
    /// db::TErroFatal that whoever runs the program ends it with.
    virtual void solicitarEncerramento() {}
};

/// Writes messages and lines to standard output (the command line).
class TConsoleSink : public IMessageSink {
public:
    void mensagem(const std::string& titulo, const std::string& texto, TIconeMensagem icone) override;
    void linha(const std::string& texto) override;
    void resultado(const std::string& chave, const std::string& texto) override;
};

}  // namespace nmp
