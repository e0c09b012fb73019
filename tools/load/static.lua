-- The loopback limit: the same tool against nginx serving a small JSON file.
function request()
    return wrk.format("GET", "/static.json")
end
