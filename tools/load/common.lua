-- Shared by the load scenarios: the players made by seed.py, one "id ticket" per line.
local players = {}

function load_players()
    local path = os.getenv("CAGEBREAK_LOAD_PLAYERS") or "players.txt"
    for line in io.lines(path) do
        local id, ticket, device = line:match("^(%S+) (%S+) (%S+)$")
        players[#players + 1] = { id = id, ticket = ticket, device = device }
    end
end

function pick()
    return players[math.random(#players)]
end

function auth(p)
    return { ["Authorization"] = "Bearer " .. p.ticket, ["Content-Type"] = "application/json" }
end

function setup_thread(thread)
    thread:set("seed", math.random(1, 1000000))
end
