#pragma once
// Requests sent ahead of their use, a few at a time, each worker on its own
// connection: a writer that needs one reply per record asks for the next
// ones while it writes the current one, and still takes the replies in its
// own order. A worker that ends leaves its connection open for the next
// workers of the process (the next stretch of a run), so each stretch does
// not connect and handshake all over again. The requests are either fixed
// at construction or handed in one by one (adicionar) while the earlier ones
// are already on their way; then fechar() says that no more will come.
//
// Lifetime: the workers start at once; the destructor stops handing out
// requests and waits for those in flight (each bounded by its own time-out
// and, when a send routine is given, by its retry policy). One consumer
// thread calls adicionar, fechar, pronta and resposta.

#include "engine/http/ClienteHttp.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nmp::http {

class TBuscaParalela {
public:
    /// How a worker sends one request on its own connection (the retry
    /// policy of the caller, say); by default a single attempt.
    using TEnviar = std::function<TResposta(TClienteHttp&, const TRequisicao&)>;

    TBuscaParalela(std::vector<TRequisicao> requisicoes, int concorrencia, std::string caArquivo);
    /// Starts empty: the requests come through adicionar().
    TBuscaParalela(int concorrencia, std::string caArquivo, TEnviar enviar = {});
    ~TBuscaParalela();
    TBuscaParalela(const TBuscaParalela&) = delete;
    TBuscaParalela& operator=(const TBuscaParalela&) = delete;

    /// Queues one more request; returns its index for resposta().
    std::size_t adicionar(TRequisicao req);
    /// No more requests: idle workers end.
    void fechar();
    std::size_t tamanho() const;
    /// Whether the reply of request i is already there (resposta will not wait).
    bool pronta(std::size_t i) const;
    /// The reply of request i, waiting for it when needed; a transport
    /// failure of that request is raised here.
    TResposta resposta(std::size_t i);

private:
    struct Resultado {
        bool pronto = false;
        TResposta resp;
        std::exception_ptr erro;
    };
    void iniciar(int concorrencia);
    void trabalhar();
    void encerrar() noexcept;

    // deque: workers hold references to queued requests while more are added.
    std::deque<TRequisicao> reqs_;
    std::deque<Resultado> res_;
    std::string ca_;
    TEnviar enviar_;
    std::size_t proxima_ = 0;
    bool fechado_ = false;
    bool parar_ = false;
    mutable std::mutex m_;
    std::condition_variable cvTrabalho_;
    std::condition_variable cvPronto_;
    std::vector<std::thread> workers_;
};

}  // namespace nmp::http
