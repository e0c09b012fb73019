-- What a population of game clients does: per 100 requests 5 sign-ins, 60 reads
-- (player data, profile, title data, time) and 35 partial writes.
dofile(os.getenv("CAGEBREAK_LOAD_DIR") .. "/common.lua")
setup = setup_thread
function init(args)
    math.randomseed(seed or os.time())
    load_players()
end
function request()
    local p = pick()
    local r = math.random(100)
    if r <= 5 then
        return wrk.format("POST", "/v1/login", { ["Content-Type"] = "application/json" },
            string.format('{"title_id":"default","custom_id":"%s","create_account":false}', p.device))
    elseif r <= 35 then
        return wrk.format("GET", "/v1/players/" .. p.id .. "/data", auth(p))
    elseif r <= 50 then
        return wrk.format("GET", "/v1/players/" .. p.id .. "/profile", auth(p))
    elseif r <= 60 then
        return wrk.format("GET", "/v1/title/data", auth(p))
    elseif r <= 65 then
        return wrk.format("GET", "/v1/time")
    end
    return wrk.format("PATCH", "/v1/players/" .. p.id .. "/data", auth(p),
        string.format('{"data":{"coin":"%d","heroes":"1-0-2-0-0"}}', math.random(0, 100000)))
end
