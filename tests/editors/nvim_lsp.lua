-- Headless Neovim as a user meets vornu --lsp: the README's setup, a file
-- opened, its diagnostics read, gd on a label, K's hover on an instruction,
-- an edit that mends the error. Writes what it saw into $OUT.
local out = assert(io.open(os.getenv('OUT'), 'w'))
vim.cmd('luafile ' .. os.getenv('SETUP'))
vim.cmd('edit ' .. os.getenv('SOURCE'))
vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 20)
for _, d in ipairs(vim.diagnostic.get(0)) do
  out:write(string.format('diagnostic %d %d %s %s\n', d.lnum, d.col, tostring(d.code), d.message))
end
-- gd on the use of _loop in line 4.
vim.api.nvim_win_set_cursor(0, { 4, 17 })
vim.cmd('normal gd')
vim.wait(20000, function() return vim.api.nvim_win_get_cursor(0)[1] ~= 4 end, 20)
local c = vim.api.nvim_win_get_cursor(0)
out:write(string.format('definition %d %d\n', c[1], c[2]))
-- The hover of the instruction in line 3.
vim.api.nvim_win_set_cursor(0, { 3, 9 })
local answers = vim.lsp.buf_request_sync(0, 'textDocument/hover', vim.lsp.util.make_position_params(), 20000)
for _, a in pairs(answers or {}) do
  if a.result then out:write('hover ' .. a.result.contents.value:gsub('\n', ' ') .. '\n') end
end
-- The error mended: no diagnostics left.
vim.api.nvim_buf_set_lines(0, 1, 2, false, { '        move.b  #30,r16' })
vim.wait(20000, function() return #vim.diagnostic.get(0) == 0 end, 20)
out:write(string.format('after the edit %d\n', #vim.diagnostic.get(0)))
out:close()
vim.cmd('qa!')
