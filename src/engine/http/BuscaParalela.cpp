#include "engine/http/BuscaParalela.h"

#include <algorithm>
#include <optional>

namespace nmp::http {

TBuscaParalela::TBuscaParalela(std::vector<TRequisicao> requisicoes, int concorrencia, std::string caArquivo)
    : ca_(std::move(caArquivo))
{
    const int n = int(std::min<std::size_t>(std::size_t(std::max(1, concorrencia)), requisicoes.size()));
    for (auto& r : requisicoes) {
        reqs_.push_back(std::move(r));
        res_.emplace_back();
    }
    fechado_ = true;
    iniciar(n);
}

TBuscaParalela::TBuscaParalela(int concorrencia, std::string caArquivo, TEnviar enviar)
    : ca_(std::move(caArquivo)), enviar_(std::move(enviar))
{
    iniciar(std::max(1, concorrencia));
}

void TBuscaParalela::iniciar(int n)
{
    try {
        workers_.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) workers_.emplace_back([this] { trabalhar(); });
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
    {
        std::lock_guard<std::mutex> l(m_);
        parar_ = true;
    }
    cvTrabalho_.notify_all();
    for (auto& w : workers_) {
        try {
            if (w.joinable()) w.join();
        } catch (...) {
            // join() fails only for a thread that cannot be joined, which
            // the check above rules out; shutting down goes on for the rest.
        }
    }
}

std::size_t TBuscaParalela::adicionar(TRequisicao req)
{
    std::size_t i = 0;
    {
        std::lock_guard<std::mutex> l(m_);
        i = reqs_.size();
        reqs_.push_back(std::move(req));
        res_.emplace_back();
    }
    cvTrabalho_.notify_one();
    return i;
}

void TBuscaParalela::fechar()
{
    {
        std::lock_guard<std::mutex> l(m_);
        fechado_ = true;
    }
    cvTrabalho_.notify_all();
}

std::size_t TBuscaParalela::tamanho() const
{
    std::lock_guard<std::mutex> l(m_);
    return reqs_.size();
}

bool TBuscaParalela::pronta(std::size_t i) const
{
    std::lock_guard<std::mutex> l(m_);
    return i < res_.size() && res_[i].pronto;
}

void TBuscaParalela::trabalhar()
{
    // Made on the worker: a connection handle belongs to one thread.
    std::optional<TClienteHttp> cliente;
    for (;;) {
        const TRequisicao* req = nullptr;
        std::size_t i = 0;
        {
            std::unique_lock<std::mutex> l(m_);
            cvTrabalho_.wait(l, [&] { return parar_ || proxima_ < reqs_.size() || fechado_; });
            if (parar_ || proxima_ >= reqs_.size()) return;
            i = proxima_++;
            req = &reqs_[i];
        }
        Resultado r;
        try {
            if (!cliente) cliente.emplace(ca_);
            r.resp = enviar_ ? enviar_(*cliente, *req) : cliente->enviar(*req);
        } catch (...) {
            r.erro = std::current_exception();
        }
        r.pronto = true;
        {
            std::lock_guard<std::mutex> l(m_);
            res_[i] = std::move(r);
        }
        cvPronto_.notify_all();
    }
}

TResposta TBuscaParalela::resposta(std::size_t i)
{
    std::unique_lock<std::mutex> l(m_);
    cvPronto_.wait(l, [&] { return res_[i].pronto; });
    if (res_[i].erro) std::rethrow_exception(res_[i].erro);
    return std::move(res_[i].resp);
}

}  // namespace nmp::http
