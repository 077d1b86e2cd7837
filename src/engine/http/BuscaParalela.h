#pragma once
// Requests sent ahead of their use, a few at a time, each worker on its own
// connection: a writer that needs one reply per record asks for the next
// ones while it writes the current one, and still takes the replies in its
// own order.
//
// Lifetime: the requests are fixed at construction and the workers start at
// once; the destructor stops handing out requests and waits for those in
// flight (each bounded by its own time-out). One consumer thread calls
// resposta().

#include "engine/http/ClienteHttp.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nmp::http {

class TBuscaParalela {
public:
    TBuscaParalela(std::vector<TRequisicao> requisicoes, int concorrencia, std::string caArquivo);
    ~TBuscaParalela();
    TBuscaParalela(const TBuscaParalela&) = delete;
    TBuscaParalela& operator=(const TBuscaParalela&) = delete;

    std::size_t tamanho() const { return reqs_.size(); }
    /// The reply of request i, waiting for it when needed; a transport
    /// failure of that request is raised here.
    TResposta resposta(std::size_t i);

private:
    struct Resultado {
        bool pronto = false;
        TResposta resp;
        std::exception_ptr erro;
    };
    void trabalhar();
    void encerrar() noexcept;

    std::vector<TRequisicao> reqs_;
    std::vector<Resultado> res_;
    std::string ca_;
    std::atomic<std::size_t> proxima_{0};
    std::atomic<bool> parar_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
};

}  // namespace nmp::http
