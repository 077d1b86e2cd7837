#include "engine/http/BuscaParalela.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace nmp::http {

namespace {

// Connections a finished worker leaves open for the next set of workers: a
// run that asks a stretch of orders at a time would otherwise open (and
// handshake) all its connections again for every stretch. A handle is used
// by one thread at a time; it only passes from one to the next here.
class TConexoesOciosas {
public:
    std::optional<TClienteHttp> tomar(const std::string& ca)
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto it = ociosas_.rbegin(); it != ociosas_.rend(); ++it)
            if (it->caArquivo() == ca) {
                TClienteHttp c = std::move(*it);
                ociosas_.erase(std::next(it).base());
                return c;
            }
        return std::nullopt;
    }

    void devolver(TClienteHttp c)
    {
        std::lock_guard<std::mutex> l(m_);
        // More than the largest set of workers is never asked for again at once.
        if (ociosas_.size() < kMaximo) ociosas_.push_back(std::move(c));
    }

private:
    static constexpr std::size_t kMaximo = 32;
    std::mutex m_;
    std::vector<TClienteHttp> ociosas_;
};

TConexoesOciosas& conexoesOciosas()
{
    static TConexoesOciosas c;
    return c;
}

}  // namespace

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
    // Taken on the worker and given back when it ends: a connection handle
    // serves one thread at a time. One whose last request failed in transit
    // is not kept.
    std::optional<TClienteHttp> cliente;
    bool falhou = false;
    for (;;) {
        const TRequisicao* req = nullptr;
        std::size_t i = 0;
        {
            std::unique_lock<std::mutex> l(m_);
            cvTrabalho_.wait(l, [&] { return parar_ || proxima_ < reqs_.size() || fechado_; });
            if (parar_ || proxima_ >= reqs_.size()) break;
            i = proxima_++;
            req = &reqs_[i];
        }
        Resultado r;
        try {
            if (!cliente) cliente = conexoesOciosas().tomar(ca_);
            if (!cliente) cliente.emplace(ca_);
            r.resp = enviar_ ? enviar_(*cliente, *req) : cliente->enviar(*req);
            falhou = false;
        } catch (...) {
            r.erro = std::current_exception();
            falhou = true;
        }
        r.pronto = true;
        {
            std::lock_guard<std::mutex> l(m_);
            res_[i] = std::move(r);
        }
        cvPronto_.notify_all();
    }
    if (cliente && !falhou) conexoesOciosas().devolver(std::move(*cliente));
}

TResposta TBuscaParalela::resposta(std::size_t i)
{
    std::unique_lock<std::mutex> l(m_);
    cvPronto_.wait(l, [&] { return res_[i].pronto; });
    if (res_[i].erro) std::rethrow_exception(res_[i].erro);
    return std::move(res_[i].resp);
}

}  // namespace nmp::http
