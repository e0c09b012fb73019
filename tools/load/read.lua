-- Reads of a player's whole data.
dofile(os.getenv("CAGEBREAK_LOAD_DIR") .. "/common.lua")
setup = setup_thread
function init(args)
    math.randomseed(seed or os.time())
    load_players()
end
function request()
    local p = pick()
    return wrk.format("GET", "/v1/players/" .. p.id .. "/data", auth(p))
end
