-- Sign-ups: each request creates a new account (a fresh custom id per request).
local counter = 0
local prefix = "x"
function setup(thread)
    thread:set("tag", tostring(math.random(1, 1000000000)))
end
function init(args)
    prefix = "load-signup-" .. (os.getenv("CAGEBREAK_LOAD_RUN") or "0") .. "-" .. (tag or "0") .. "-"
end
function request()
    counter = counter + 1
    return wrk.format("POST", "/v1/login", { ["Content-Type"] = "application/json" },
        string.format('{"title_id":"default","custom_id":"%s%d","create_account":true}', prefix, counter))
end
