#include "engine/http/BuscaParalela.h"

#include <algorithm>

namespace nmp::http {

TBuscaParalela::TBuscaParalela(std::vector<TRequisicao> requisicoes, int concorrencia, std::string caArquivo)
    : reqs_(std::move(requisicoes)), res_(reqs_.size()), ca_(std::move(caArquivo))
{
    const std::size_t n = std::min<std::size_t>(std::size_t(std::max(1, concorrencia)), reqs_.size());
    try {
        workers_.reserve(n);
        for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { trabalhar(); });
    } catch (...) {
        // No destructor runs for a constructor that throws: the workers
        // already started are stopped here (a joinable thread left behind
        // would end the process).
        encerrar();
        throw;
    }
}

TBuscaParalela::~TBuscaParalela() { encerrar(); }

void TBuscaParalela::encerrar() noexcept
{
    parar_ = true;
    for (auto& w : workers_) {
        try {
            if (w.joinable()) w.join();
        } catch (...) {
        }
    }
}

void TBuscaParalela::trabalhar()
{
    // Made on the worker: a connection handle belongs to one thread.
    std::optional<TClienteHttp> cliente;
    for (;;) {
        if (parar_) return;
        const std::size_t i = proxima_.fetch_add(1);
        if (i >= reqs_.size()) return;
        Resultado r;
        try {
            if (!cliente) cliente.emplace(ca_);
            r.resp = cliente->enviar(reqs_[i]);
        } catch (...) {
            r.erro = std::current_exception();
        }
        r.pronto = true;
        {
            std::lock_guard<std::mutex> l(m_);
            res_[i] = std::move(r);
        }
        cv_.notify_all();
    }
}

TResposta TBuscaParalela::resposta(std::size_t i)
{
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return res_[i].pronto; });
    if (res_[i].erro) std::rethrow_exception(res_[i].erro);
    return std::move(res_[i].resp);
}

}  // namespace nmp::http
