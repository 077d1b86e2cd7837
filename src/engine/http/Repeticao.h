#pragma once
// The one way a request is tried again: a bounded number of attempts, a
// back-off that doubles with jitter up to a ceiling, the wait a reply asks
// for (Retry-After) honoured, and a pace per seller account so that a 429
// slows every request of the account instead of being hammered. When the
// attempts run out the caller gets the last reply or transport failure and
// the step fails.

#include "engine/http/ClienteHttp.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>

namespace nmp::http {

struct TPoliticaRepeticao {
    int tentativas = 3;          // attempts in all (1 = no repetition)
    int esperaInicialMs = 1000;  // before the second attempt; doubles after each one
    int esperaMaximaMs = 30000;  // ceiling of any one wait, Retry-After included
};

/// A status that says "try again later": 429 and 500, 502, 503, 504.
bool statusPassageiro(long status);

/// The wait a reply asks for in Retry-After (seconds, or an HTTP date), if any.
std::optional<std::chrono::milliseconds> esperaPedida(const TResposta& r,
                                                      std::chrono::system_clock::time_point agora);

/// The wait before attempt 'tentativa' (2, 3, ...): the one the reply asked
/// for when it did, otherwise the back-off with up to a quarter of jitter;
/// never above the ceiling.
std::chrono::milliseconds espera(const TPoliticaRepeticao& p, int tentativa,
                                 std::optional<std::chrono::milliseconds> pedida, std::mt19937& aleatorio);

/// When the next request of one account may go. A 429 pushes it forward.
/// Shared by the connections that send for one account at once.
class TRitmoConta {
public:
    /// Waits until the account may send; false when 'cancelado' said stop.
    bool aguardar(const std::function<bool()>& cancelado);
    void adiar(std::chrono::milliseconds quanto);

private:
    std::chrono::steady_clock::time_point proxima() const;

    mutable std::mutex m_;
    std::chrono::steady_clock::time_point proxima_{};
};

/// A step larger than one request (a page whose reply could not be read, a
/// window that failed) tried again under the same policy. 'falhas' counts
/// the step's failures so far and is counted up here; true after the
/// back-off wait for the next attempt, false when the attempts ran out or
/// 'cancelado' said stop.
bool repetirPasso(const TPoliticaRepeticao& politica, int& falhas, const std::function<bool()>& cancelado = {});

/// Sends 'req' under the policy: a transport failure or a passing status is
/// tried again until the attempts run out; the last reply is returned (the
/// caller judges its status) or the last transport failure raised. Stops
/// early, with the last reply or failure, when 'cancelado' says so.
TResposta enviarComRepeticao(TClienteHttp& cliente, const TRequisicao& req, const TPoliticaRepeticao& politica,
                             TRitmoConta& ritmo, const std::function<bool()>& cancelado = {});

}  // namespace nmp::http
