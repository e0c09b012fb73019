-- Durable partial writes: one or two profile keys of a random player.
dofile(os.getenv("CAGEBREAK_LOAD_DIR") .. "/common.lua")
setup = setup_thread
function init(args)
    math.randomseed(seed or os.time())
    load_players()
end
function request()
    local p = pick()
    local body
    if math.random(2) == 1 then
        body = string.format('{"data":{"coin":"%d"}}', math.random(0, 100000))
    else
        body = string.format('{"data":{"diamond":"%d","matchs":"%d"}}', math.random(0, 5000), math.random(0, 900))
    end
    return wrk.format("PATCH", "/v1/players/" .. p.id .. "/data", auth(p), body)
end
