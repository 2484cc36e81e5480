-- wrk script: POSTs the form body in the file named by BODY_FILE (made by tamvik-server-bench body ...).
local f = assert(io.open(os.getenv("BODY_FILE"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"

function done(summary, latency, requests)
  io.write(string.format("p50 %.1f ms, p99 %.1f ms, errors: connect %d read %d write %d status %d timeout %d\n",
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, summary.errors.connect, summary.errors.read,
    summary.errors.write, summary.errors.status, summary.errors.timeout))
end
