-- s = 0; for i in 0 .. 20000000 - 1: if i % 3 == 0 then s += i
local s = 0
for i = 0, 20000000 - 1 do
  if i % 3 == 0 then s = s + i end
end
print(s)
